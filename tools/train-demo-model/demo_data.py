"""Synthesized training takes for the demonstration recogniser.

A take is planned from (set seed, index) alone: the sentence, the voice, its speed and pitch, and
the augmentation. Planning and synthesis are deterministic, so a set can be rebuilt exactly.
"""

import random

import demo_augment
import demo_voices

# Share of the takes each engine speaks (espeak-ng has by far the most voices).
ENGINE_WEIGHTS = {"espeak": 0.6, "flite": 0.25, "festival": 0.15}


def plan(index, seed, sentences, voices):
    rng = random.Random(seed * 1_000_003 + index)
    text = sentences[rng.randrange(len(sentences))]
    engine = rng.choices(list(ENGINE_WEIGHTS), weights=list(ENGINE_WEIGHTS.values()))[0]
    voice = rng.choice([v for v in voices if v.engine == engine] or voices)
    rate = rng.uniform(0.8, 1.2)
    pitch = rng.randint(25, 75)
    return {"text": text, "voice": voice, "rate": rate, "pitch": pitch, "augment": demo_augment.plan(rng)}


def synthesize(plans):
    """Samples of each planned take, augmented."""
    spoken = demo_voices.speak_many([(p["text"], p["voice"], p["rate"], p["pitch"]) for p in plans])
    return [demo_augment.apply(s, p["augment"]) for s, p in zip(spoken, plans)]
