"""Every English voice Debian's packages give, and speech from them as 16 kHz mono float32.

- espeak-ng: its English voices and all its voice variants;
- Festival (festvox-kallpc16k, festvox-kdlpc16k, festvox-us-slt-hts): kal, ked and slt;
- Flite: kal, kal16, awb, rms and slt (awb_time speaks only times, so it is left out).
espeak-ng's MBROLA voices (mb-us1 and the like) need the mbrola program and voices, which Debian does
not package, so there are none.

Some voices are kept out of training, for the held-out tests.
"""

import os
import subprocess
import tempfile
from dataclasses import dataclass

import numpy as np

SAMPLE_RATE = 16000

ESPEAK_TRAIN = ["en-us", "en-gb", "en-gb-x-rp", "en-gb-scotland", "en-029", "en-gb-x-gbclan"]
ESPEAK_HELD_OUT = ["en-us-nyc", "en-gb-x-gbcwmd"]
VARIANTS_TRAIN = ["", "m1", "m2", "m3", "m5", "m6", "m8", "f1", "f2", "f3", "f5", "Alex", "Andy", "Annie", "Denis",
                  "ed", "Gene", "Jacky", "Lee", "linda", "Michael", "max", "robert", "steph", "adam", "david",
                  "paul", "klatt", "klatt2", "klatt3", "Alicia", "Andrea", "belinda", "benjamin", "caleb", "iven",
                  "Mike", "norbert", "quincy", "rob", "shelby", "travis", "victor", "zac", "aunty", "anika",
                  "grandma", "grandpa", "Storm", "Tweaky", "antonio", "boris", "Demonic", "Diogo", "edward2",
                  "Gene2", "gustave", "announcer", "Henrique", "Hugo", "iven2", "iven3", "iven4", "kaukovalta",
                  "marcelo", "Marco", "Mario", "michel", "miguel", "Mr", "Nguyen", "pablo", "pedro", "RicishayMax",
                  "RicishayMax2", "RicishayMax3", "robosoft", "robosoft2", "robosoft3", "robosoft4", "robosoft5",
                  "robosoft6", "robosoft7", "robosoft8", "steph2", "steph3", "UniRobot", "anikaRobot", "AnxiousAndy",
                  "fast", "whisperf", "klatt4", "klatt5", "klatt6", "sandro", "whisper", "croak"]
VARIANTS_HELD_OUT = ["m4", "f4", "m7", "john", "edward"]
FESTIVAL_TRAIN = ["kal_diphone", "cmu_us_slt_arctic_hts"]
FESTIVAL_HELD_OUT = ["ked_diphone"]
FLITE_TRAIN = ["kal", "kal16", "awb", "slt"]
FLITE_HELD_OUT = ["rms"]


@dataclass(frozen=True)
class Voice:
    engine: str   # "espeak", "festival" or "flite"
    name: str     # espeak-ng voice (with "+variant"), Festival voice or Flite voice


def training_voices():
    return ([Voice("espeak", v + ("+" + x if x else "")) for v in ESPEAK_TRAIN for x in VARIANTS_TRAIN] +
            [Voice("festival", v) for v in FESTIVAL_TRAIN] + [Voice("flite", v) for v in FLITE_TRAIN])


def held_out_voices():
    return ([Voice("espeak", v + ("+" + x if x else "")) for v in ESPEAK_HELD_OUT for x in [""] + VARIANTS_HELD_OUT] +
            [Voice("espeak", v + "+" + x) for v in ESPEAK_TRAIN[:2] for x in VARIANTS_HELD_OUT] +
            [Voice("festival", v) for v in FESTIVAL_HELD_OUT] + [Voice("flite", v) for v in FLITE_HELD_OUT])


def to_samples(wav_bytes):
    convert = subprocess.run(["sox", "-q", "-t", "wav", "-", "-t", "raw", "-r", str(SAMPLE_RATE), "-e", "floating-point",
                              "-b", "32", "-c", "1", "-"], input=wav_bytes, check=True, capture_output=True)
    return np.frombuffer(convert.stdout, dtype=np.float32).copy()


def _scheme_string(text):
    return '"' + text.replace("\\", "").replace('"', "") + '"'


def speak_many(jobs):
    """[(text, voice, rate, pitch)] -> [samples]. rate: 1.0 is the voice's own speed (higher is
    faster); pitch: espeak-ng's 0-99 (the other engines' pitch is moved by the augmentation)."""
    out = [None] * len(jobs)
    festival = [i for i, job in enumerate(jobs) if job[1].engine == "festival"]
    for i, (text, voice, rate, pitch) in enumerate(jobs):
        if voice.engine == "espeak":
            wav = subprocess.run(["espeak-ng", "-v", voice.name, "-s", str(int(round(160 * rate))), "-p", str(pitch),
                                  "--stdout", text], check=True, capture_output=True).stdout
            out[i] = to_samples(wav)
        elif voice.engine == "flite":
            with tempfile.NamedTemporaryFile(suffix=".wav") as f:
                subprocess.run(["flite", "-voice", voice.name, "--setf", f"duration_stretch={1 / rate:.3f}", "-t", text,
                                "-o", f.name], check=True, capture_output=True)
                out[i] = to_samples(open(f.name, "rb").read())
    if festival:
        # One Festival process for all of them: it takes a second or two to start.
        with tempfile.TemporaryDirectory() as folder:
            script = []
            for i in festival:
                text, voice, rate, _ = jobs[i]
                script.append(f"(voice_{voice.name})")
                script.append(f"(Parameter.set 'Duration_Stretch {1 / rate:.3f})")
                script.append(f'(utt.save.wave (SynthText {_scheme_string(text)}) "{folder}/{i}.wav" \'riff)')
            path = os.path.join(folder, "script.scm")
            with open(path, "w") as f:
                f.write("\n".join(script) + "\n")
            subprocess.run(["festival", "-b", path], check=True, capture_output=True)
            for i in festival:
                with open(os.path.join(folder, f"{i}.wav"), "rb") as f:
                    out[i] = to_samples(f.read())
    return out
