#!/usr/bin/python3
"""Word error rate of an exported model set through the library's own recogniser.

    /usr/bin/python3 tools/train-demo-model/evaluate.py --model models/demo-tdt-en --ostrel build/tools/ostrel/ostrel

Fresh sentences from the model's word list are spoken by espeak-ng, in the training voices and
then in the held-out ones, and run through `ostrel transcribe --model-dir`.
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_data  # noqa: E402
from train import word_error_rate  # noqa: E402


def run(words, voices, speeds, args, seed, folder):
    rng = random.Random(seed)
    errors = total = 0
    for i in range(args.count):
        text = demo_data.sentence(rng, words, 3, 7)
        voice = voices[i % len(voices)]
        wav = os.path.join(folder, f"take-{seed}-{i}.wav")
        subprocess.run(["espeak-ng", "-v", voice, "-s", str(speeds[i % len(speeds)]), "-w", wav, text], check=True)
        out = subprocess.run([args.ostrel, "transcribe", wav, "--model-dir", args.model], capture_output=True,
                             text=True).stdout.strip()
        e, n = word_error_rate(text, out)
        errors, total = errors + e, total + n
        if e and args.verbose:
            print(f"  {text!r} -> {out!r}")
    return errors / max(1, total)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--model", required=True)
    parser.add_argument("--ostrel", required=True)
    parser.add_argument("--count", type=int, default=30)
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    with open(os.path.join(args.model, "words.txt")) as f:
        words = [w.strip() for w in f if w.strip()]
    with tempfile.TemporaryDirectory() as folder:
        trained = run(words, ["en-us", "en-gb+m2", "en-gb-x-rp+f2", "en-029+m3", "en-gb-scotland+f1"],
                      [160, 150, 175, 135, 180], args, 20261215, folder)
        print(f"word error rate, training voices: {100 * trained:.1f}%", flush=True)
        held = run(words, [v + ("+" + x if x else "") for v in demo_data.HELD_OUT_VOICES for x in ("", "m4")] +
                   ["en-us+f4", "en-gb+m7"], demo_data.HELD_OUT_SPEEDS, args, 4242, folder)
        print(f"word error rate, held-out voices: {100 * held:.1f}%")


if __name__ == "__main__":
    main()
