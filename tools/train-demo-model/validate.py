#!/usr/bin/python3
"""Word error rates of checkpoints, and of means of them, on the validation sentences: to choose what to export.

    /usr/bin/python3 tools/train-demo-model/validate.py --work W \
        W/checkpoint-1250.pt "models/demo-tdt-en W/checkpoint-1000.pt W/checkpoint-1250.pt"

Each argument is one candidate: a checkpoint, a model set's folder, or several of them (one argument,
separated by spaces) whose weights are averaged as export.py averages them. Two figures for each, over
the 300 sentences train.py keeps out of training (valid.txt):

- augmented: the takes of the validation figure in train.log, but 300 of them (set-valid-2-*-0-300.pt):
  held-out voices of all three engines, augmented as the training takes are;
- clean: espeak-ng's held-out voices and variants without augmentation, as the tests speak
  (clean-valid-*.pt).

100 takes are too few to choose by: their figure swings by about 3 points between neighbouring checkpoints.
"""

import argparse
import hashlib
import os
import random
import sys

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # Debian's torch is ~20x slower with threaded OpenBLAS

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_pieces  # noqa: E402
import demo_voices  # noqa: E402
import export  # noqa: E402
import train  # noqa: E402
from demo_model import Preprocessor, Recogniser  # noqa: E402

COUNT = 300


def clean_takes(work, sentences, pieces_model, processor):
    """The validation sentences in espeak-ng's held-out voices, unaugmented (cached in the work folder)."""
    digest = hashlib.sha1(("\n".join(sentences) + open(pieces_model, "rb").read().hex()).encode()).hexdigest()[:8]
    path = os.path.join(work, f"clean-valid-{digest}.pt")
    if os.path.exists(path):
        return torch.load(path)
    voices = [v for v in demo_voices.held_out_voices() if v.engine == "espeak"]
    rng = random.Random(7)
    jobs = [(s, voices[i % len(voices)], rng.uniform(0.85, 1.2), rng.randint(40, 60)) for i, s in enumerate(sentences)]
    preprocessor = Preprocessor()
    takes = {"mels": [], "targets": []}
    for samples, (text, _, _, _) in zip(demo_voices.speak_many(jobs), jobs):
        mel, ids = train.features(preprocessor, processor, samples, text)
        takes["mels"].append(torch.from_numpy(mel))
        takes["targets"].append(torch.from_numpy(ids))
    torch.save(takes, path + ".tmp")
    os.replace(path + ".tmp", path)
    return takes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True, help="the run's work folder (its valid.txt and pieces.model)")
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--workers", type=int, default=2, help="synthesis processes, for augmented takes not yet cached")
    parser.add_argument("candidates", nargs="+")
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    pieces_model = os.path.join(args.work, "pieces.model")
    with open(os.path.join(args.work, "valid.txt")) as f:
        sentences = f.read().split("\n")[:-1][:COUNT]
    processor = demo_pieces.load(pieces_model)
    augmented = train.build_set(args.work, "valid", COUNT, 2, sentences, demo_voices.held_out_voices(), pieces_model,
                                args.workers)
    clean = clean_takes(args.work, sentences, pieces_model, processor)
    weights = {}
    for candidate in args.candidates:
        paths = candidate.split()
        for path in paths:
            if path not in weights:
                weights[path] = export.weights(path, processor)
        model = Recogniser()
        model.load_state_dict(export.averaged([weights[p] for p in paths]))
        print(f"augmented {train.evaluate(model, augmented, processor, COUNT):.4f}  "
              f"clean {train.evaluate(model, clean, processor, COUNT):.4f}  {candidate}", flush=True)


if __name__ == "__main__":
    main()
