"""Augmentation of synthesized speech with sox and noise: tempo, pitch, room reverberation, a
telephone band, and noise at several levels. `plan` draws the choices from a seeded generator,
`apply` carries them out, so a take is the same every time."""

import subprocess

import numpy as np

SAMPLE_RATE = 16000
NOISE_LEVELS_DB = [None, 40, 30, 20, 15, 10]   # signal-to-noise ratio, None for a little hiss only


def plan(rng):
    effects = []
    if rng.random() < 0.3:
        effects += ["tempo", f"{rng.uniform(0.85, 1.2):.3f}"]
    if rng.random() < 0.3:
        effects += ["pitch", str(rng.randint(-350, 350))]
    if rng.random() < 0.3:
        effects += ["reverb", str(rng.randint(20, 70)), "50", str(rng.randint(20, 100))]
    telephone = rng.random() < 0.12
    if telephone:
        effects += ["sinc", "300-3400", "rate", "8000", "rate", str(SAMPLE_RATE)]
    return {"effects": effects, "noise": rng.choice(NOISE_LEVELS_DB), "brown": rng.random() < 0.4,
            "lead": rng.uniform(0.05, 0.5), "tail": rng.uniform(0.2, 1.0), "peak": rng.uniform(0.2, 1.0),
            "noise_seed": rng.randrange(1 << 30)}


def sox(samples, effects):
    if not effects:
        return samples
    fmt = ["-t", "raw", "-r", str(SAMPLE_RATE), "-e", "floating-point", "-b", "32", "-c", "1"]
    run = subprocess.run(["sox", "-q", *fmt, "-", *fmt, "-", *effects], input=samples.astype(np.float32).tobytes(),
                         check=True, capture_output=True)
    return np.frombuffer(run.stdout, dtype=np.float32).copy()


def apply(samples, choice):
    audio = sox(samples, choice["effects"])
    lead = np.zeros(int(SAMPLE_RATE * choice["lead"]), np.float32)
    tail = np.zeros(int(SAMPLE_RATE * choice["tail"]), np.float32)
    audio = np.concatenate([lead, audio, tail])
    audio *= choice["peak"] / max(1e-3, float(np.abs(audio).max()))
    generator = np.random.default_rng(choice["noise_seed"])
    noise = generator.standard_normal(len(audio)).astype(np.float32)
    if choice["brown"]:
        noise = np.cumsum(noise)
        noise -= np.convolve(noise, np.ones(401) / 401, mode="same")  # keep it from drifting
    noise /= max(1e-6, float(np.sqrt(np.mean(noise ** 2))))
    speech = float(np.sqrt(np.mean(audio ** 2)))
    level_db = choice["noise"] if choice["noise"] is not None else 55
    audio = audio + noise * speech * (10 ** (-level_db / 20))
    return np.clip(audio, -1, 1).astype(np.float32)
