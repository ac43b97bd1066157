"""Word list, sentences and synthesized speech for the demonstration recogniser.

Everything here is deterministic for a given seed: the word list is drawn from the system
dictionary (Debian's wamerican), sentences are drawn from the word list, and every sentence is
spoken by espeak-ng in a chosen voice, variant, speed and pitch, resampled to 16 kHz mono by sox.
"""

import random
import subprocess
from multiprocessing import Pool

import numpy as np

DICTIONARY = "/usr/share/dict/american-english"
SAMPLE_RATE = 16000

# espeak-ng's own English voices. The last two are kept out of training, for the held-out test.
TRAIN_VOICES = ["en-us", "en-gb", "en-gb-x-rp", "en-gb-scotland", "en-029", "en-gb-x-gbclan"]
HELD_OUT_VOICES = ["en-us-nyc", "en-gb-x-gbcwmd"]

# Voice variants (timbre and pitch contour). Likewise a few are held out.
TRAIN_VARIANTS = ["", "m1", "m2", "m3", "m5", "m6", "m8", "f1", "f2", "f3", "f5", "Alex", "Andy", "Annie",
                  "Denis", "ed", "Gene", "Jacky", "Lee", "linda", "Michael", "max", "robert", "steph", "adam",
                  "david", "paul", "klatt"]
HELD_OUT_VARIANTS = ["m4", "f4", "m7", "john", "edward"]

# Words per minute. Training draws from the ranges; held-out speeds fall between them.
TRAIN_SPEEDS = [(125, 142), (148, 167), (173, 188)]
HELD_OUT_SPEEDS = [145, 170, 190]

# The characters the model spells. Every word starts with a word-start piece ("▁" + letter); the
# rest of the word is letters.
LETTERS = "abcdefghijklmnopqrstuvwxyz"
PIECES = ["\u2581" + c for c in LETTERS] + list(LETTERS)
BLANK = len(PIECES)  # index of the blank inside the model; the exported set maps it to its own id


def pronunciation(word, voice):
    """espeak-ng's phonemes of a word, as its -x option writes them."""
    return subprocess.run(["espeak-ng", "-q", "-x", "-v", voice, word], check=True, capture_output=True,
                          text=True).stdout.strip()


def _pronunciations(word):
    return word, [pronunciation(word, voice) for voice in ("en-us", "en-gb")]


def word_list(size=3000, seed=7, workers=8):
    """The model's words: every short word of the dictionary plus a seeded sample of longer ones,
    without the words no recogniser can spell from their sound alone: abbreviations espeak-ng reads
    letter by letter (pp, km, tsp) and all but the first of words that sound alike (rho, roe).
    """
    with open(DICTIONARY, encoding="utf-8") as f:
        words = sorted({w.strip() for w in f if w.strip().isascii() and w.strip().isalpha() and w.strip().islower()})
    short = [w for w in words if len(w) <= 3 and (len(w) > 1 or w in ("a", "i"))]
    longer = [w for w in words if 4 <= len(w) <= 9]
    rng = random.Random(seed)
    picked = rng.sample(longer, max(0, size - len(short)))
    candidates = sorted(set(short + picked))
    with Pool(workers) as pool:
        sounds = dict(pool.map(_pronunciations, candidates, chunksize=32))
    kept, heard = [], set()
    for w in candidates:
        spelled_out = len(w) <= 4 and any("," in p for p in sounds[w])  # secondary stresses: letter names
        if spelled_out or not any(c in "aeiouy" for c in w):
            continue
        keys = {p.replace("'", "").replace(",", "") for p in sounds[w]}
        if keys & heard:
            continue
        heard |= keys
        kept.append(w)
    return kept


def sentence(rng, words, low=2, high=7):
    return " ".join(rng.choice(words) for _ in range(rng.randint(low, high)))


def encode(text):
    """Piece indices of a sentence (lower-case letters and single spaces)."""
    ids = []
    for word in text.split():
        ids.append(LETTERS.index(word[0]))
        ids.extend(len(LETTERS) + LETTERS.index(c) for c in word[1:])
    return ids


def decode(ids):
    out = []
    for i in ids:
        piece = PIECES[i]
        out.append(" " + piece[1:] if piece.startswith("\u2581") else piece)
    return "".join(out).strip()


def voice_name(voice, variant):
    return voice + ("+" + variant if variant else "")


def synthesize(text, voice, speed, pitch, amplitude=100):
    """16 kHz mono float32 samples of `text` spoken by espeak-ng."""
    speak = subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-p", str(pitch), "-a", str(amplitude),
                            "--stdout", text], check=True, capture_output=True)
    convert = subprocess.run(["sox", "-q", "-t", "wav", "-", "-t", "raw", "-r", str(SAMPLE_RATE), "-e", "floating-point",
                              "-b", "32", "-c", "1", "-"], input=speak.stdout, check=True, capture_output=True)
    return np.frombuffer(convert.stdout, dtype=np.float32).copy()


def training_take(args):
    """One training utterance: (index, seed) -> (samples, piece ids)."""
    index, seed, words = args
    rng = random.Random(seed * 1_000_003 + index)
    text = sentence(rng, words)
    voice = voice_name(rng.choice(TRAIN_VOICES), rng.choice(TRAIN_VARIANTS))
    low, high = rng.choice(TRAIN_SPEEDS)
    audio = synthesize(text, voice, rng.randint(low, high), rng.randint(25, 75))
    # Silence before and after, as a push-to-talk take has, and a little noise.
    lead = np.zeros(int(SAMPLE_RATE * rng.uniform(0.05, 0.5)), np.float32)
    tail = np.zeros(int(SAMPLE_RATE * rng.uniform(0.2, 1.0)), np.float32)
    audio = np.concatenate([lead, audio, tail])
    audio *= rng.uniform(0.3, 1.0) / max(1e-3, float(np.abs(audio).max()))
    noise = np.random.default_rng(seed * 7919 + index).standard_normal(len(audio)).astype(np.float32)
    audio += noise * (10 ** (rng.uniform(-65, -40) / 20))
    return audio, encode(text)
