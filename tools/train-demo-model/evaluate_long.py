#!/usr/bin/python3
"""Long takes through the library's windowed recognisers: batch transcription against the sliding window.

    /usr/bin/python3 tools/train-demo-model/evaluate_long.py --model models/demo-tdt-en \
        --ostrel build/tools/ostrel/ostrel --sentences W/valid.txt --takes 16

Each take is twelve sentences drawn from the file (one a line; the test sentences when none is given),
spoken in one go by espeak-ng in a voice the model never heard, about 30 s: three windows for
`ostrel stream --sliding-window`, two seams. It is run through `ostrel transcribe` (overlapping chunks,
merged) and through the stream with its default chunk and with 5 s chunks (more seams). For each the
words lost, added and heard otherwise are counted against what was said, and the stream's also against
batch transcription, the figure the stream test checks: a window that stops early loses a run of words,
and a seam decoded twice adds some.
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_text  # noqa: E402

# espeak-ng's held-out voices and variants, with a speed and pitch each (as the tests speak).
VOICES = [("en-us-nyc", 145, 50), ("en-gb-x-gbcwmd+m4", 170, 45), ("en-us+f4", 190, 60), ("en-gb+m7", 145, 40),
          ("en-us+john", 170, 50), ("en-gb-x-rp+edward", 190, 55)]
CHUNKS = {"stream": [], "stream 5 s": ["--chunk", "5"]}


def differences(reference, hypothesis):
    """(lost, added, heard otherwise) along a least-cost alignment of two word lists."""
    n, m = len(reference), len(hypothesis)
    cost = [[i + j if i == 0 or j == 0 else 0 for j in range(m + 1)] for i in range(n + 1)]
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            cost[i][j] = min(cost[i - 1][j] + 1, cost[i][j - 1] + 1,
                             cost[i - 1][j - 1] + (reference[i - 1] != hypothesis[j - 1]))
    lost = added = changed = 0
    i, j = n, m
    while i > 0 or j > 0:
        if i > 0 and j > 0 and cost[i][j] == cost[i - 1][j - 1] + (reference[i - 1] != hypothesis[j - 1]):
            changed += reference[i - 1] != hypothesis[j - 1]
            i, j = i - 1, j - 1
        elif i > 0 and cost[i][j] == cost[i - 1][j] + 1:
            lost, i = lost + 1, i - 1
        else:
            added, j = added + 1, j - 1
    return lost, added, changed


def transcribe(args, wav, chunk=None):
    """The words of `ostrel transcribe`, or with `chunk` the final line of the sliding-window stream."""
    if chunk is None:
        command = [args.ostrel, "transcribe", wav, "--model-dir", args.model]
    else:
        command = [args.ostrel, "stream", wav, "--sliding-window", *chunk, "--model-dir", args.model]
    out = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    if chunk is not None:
        out = out[out.rfind("final: ") + len("final: "):].split("\n")[0]
    return out.split()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--model", required=True)
    parser.add_argument("--ostrel", required=True)
    parser.add_argument("--sentences", help="one sentence a line (default: the test sentences)")
    parser.add_argument("--takes", type=int, default=12)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    if args.sentences:
        with open(args.sentences) as f:
            sentences = [line.strip() for line in f if line.strip()]
    else:
        sentences = demo_text.test_sentences()
    rng = random.Random(args.seed)
    totals = {}
    said_words = 0
    with tempfile.TemporaryDirectory() as folder:
        for t in range(args.takes):
            chosen = rng.sample(sentences, 12)
            voice, speed, pitch = VOICES[t % len(VOICES)]
            text, wav = os.path.join(folder, "take.txt"), os.path.join(folder, "take.wav")
            with open(text, "w") as f:
                f.write("".join(s + ".\n" for s in chosen))
            subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-p", str(pitch), "-w", wav, "-f", text],
                           check=True)
            said = " ".join(chosen).split()
            said_words += len(said)
            batch = transcribe(args, wav)
            figures = {"batch": differences(said, batch)}
            if args.verbose:
                print(f"  batch: {' '.join(batch)}")
            for name, chunk in CHUNKS.items():
                streamed = transcribe(args, wav, chunk)
                figures[name] = differences(said, streamed)
                figures[name + " against batch"] = differences(batch, streamed)
                if args.verbose and streamed != batch:
                    print(f"  {name}: {' '.join(streamed)}")
            print(f"take {t} ({voice}, {len(said)} words): " +
                  ", ".join(f"{k} {a}/{b}/{c}" for k, (a, b, c) in figures.items()), flush=True)
            for k, d in figures.items():
                totals[k] = [x + y for x, y in zip(totals.get(k, (0, 0, 0)), d)]
    print(f"{args.takes} takes, {said_words} words said; words lost / added / heard otherwise:")
    for k, (lost, added, changed) in totals.items():
        print(f"  {k}: {lost} / {added} / {changed} ({100 * (lost + added + changed) / said_words:.1f}%)")


if __name__ == "__main__":
    main()
