#!/usr/bin/python3
"""Word error rate of an exported model set through the library's own recogniser.

    /usr/bin/python3 tools/train-demo-model/evaluate.py --model models/demo-tdt-en --ostrel build/tools/ostrel/ostrel

The held-out test sentences (test_sentences.txt) are spoken in training voices, then in the
held-out ones of every engine (espeak-ng, Festival, Flite), and run through
`ostrel transcribe --model-dir`.
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_text  # noqa: E402
import demo_voices  # noqa: E402
from demo_voices import Voice  # noqa: E402
from train import word_error_rate  # noqa: E402

TRAINING = [Voice("espeak", v) for v in ("en-us", "en-gb+m2", "en-gb-x-rp+f2", "en-029+m3", "en-gb-scotland+f1")] + \
    [Voice("flite", "slt"), Voice("festival", "kal_diphone")]
HELD_OUT = [Voice("espeak", v) for v in ("en-us-nyc", "en-gb-x-gbcwmd+m4", "en-us+f4", "en-gb+m7", "en-us+john")] + \
    [Voice("flite", "rms"), Voice("festival", "ked_diphone")]


def run(sentences, voices, args, folder):
    errors = total = 0
    jobs = [(s, voices[i % len(voices)], 1.0, 50) for i, s in enumerate(sentences)]
    for i, (samples, (text, voice, _, _)) in enumerate(zip(demo_voices.speak_many(jobs), jobs)):
        raw = os.path.join(folder, f"take-{i}.raw")
        wav = os.path.join(folder, f"take-{i}.wav")
        samples.tofile(raw)
        subprocess.run(["sox", "-t", "raw", "-r", "16000", "-e", "floating-point", "-b", "32", "-c", "1", raw, wav],
                       check=True)
        out = subprocess.run([args.ostrel, "transcribe", wav, "--model-dir", args.model], capture_output=True,
                             text=True).stdout.strip()
        e, n = word_error_rate(text, out)
        errors, total = errors + e, total + n
        if e and args.verbose:
            print(f"  [{voice.engine} {voice.name}] {text!r} -> {out!r}")
    return errors / max(1, total)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--model", required=True)
    parser.add_argument("--ostrel", required=True)
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    sentences = demo_text.test_sentences()
    with tempfile.TemporaryDirectory() as folder:
        trained = run(sentences, TRAINING, args, folder)
        print(f"word error rate, training voices: {100 * trained:.1f}%", flush=True)
        held = run(sentences, HELD_OUT, args, folder)
        print(f"word error rate, held-out voices: {100 * held:.1f}%")


if __name__ == "__main__":
    main()
