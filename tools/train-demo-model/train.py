#!/usr/bin/python3
"""Trains the demonstration recogniser on speech synthesized by espeak-ng.

    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 tools/train-demo-model/train.py --work /tmp/demo-train

Steps, each resumable: the word list and the synthesized set (features cached in the work
folder), then training with a checkpoint every few hundred steps (a stopped run picks up from
the last one). Export the result with export.py.
"""

import argparse
import hashlib
import os
import random
import sys
import time
from multiprocessing import Pool

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # Debian's torch is ~20x slower with threaded OpenBLAS
# Every large tensor would otherwise be a fresh mapping whose pages fault in one by one (on a virtual
# machine that costs more than the arithmetic): keep freed memory in the heap for the next step.
if __name__ == "__main__" and os.environ.get("MALLOC_MMAP_MAX_") != "0":
    os.environ.update(MALLOC_MMAP_MAX_="0", MALLOC_TRIM_THRESHOLD_=str(1 << 40))
    os.execv(sys.executable, [sys.executable] + sys.argv)

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_data  # noqa: E402
from demo_model import BLANK, CLASSES, Preprocessor, Recogniser, greedy_decode, tdt_loss  # noqa: E402


def word_error_rate(reference, hypothesis):
    r, h = reference.split(), hypothesis.split()
    d = list(range(len(h) + 1))
    for i in range(1, len(r) + 1):
        previous, d[0] = d[0], i
        for j in range(1, len(h) + 1):
            current = min(d[j] + 1, d[j - 1] + 1, previous + (r[i - 1] != h[j - 1]))
            previous, d[j] = d[j], current
    return d[len(h)], len(r)


_preprocessor = None


def featured_take(args):
    """Runs in a worker: one synthesized utterance as (log-mel frames in float16, piece ids)."""
    global _preprocessor
    if _preprocessor is None:
        torch.set_num_threads(1)
        _preprocessor = Preprocessor()
    audio, ids = demo_data.training_take(args)
    with torch.no_grad():
        mel, _ = _preprocessor(torch.from_numpy(audio)[None], torch.tensor([len(audio)]), fast=True)
    # Plain arrays: tensors would cross the process boundary as shared-memory descriptors.
    return mel[0].half().numpy(), np.asarray(ids, dtype=np.int64)


def build_set(work, count, seed, words, workers):
    digest = hashlib.sha1("\n".join(words).encode()).hexdigest()[:8]  # a new word list is a new set
    path = os.path.join(work, f"set-{seed}-{count}-{digest}.pt")
    if os.path.exists(path):
        return torch.load(path)
    print(f"synthesizing {count} utterances", flush=True)
    mels, targets = [], []
    with Pool(workers) as pool:
        for i, (mel, ids) in enumerate(pool.imap(featured_take, ((i, seed, words) for i in range(count)), chunksize=8)):
            mels.append(torch.from_numpy(mel))
            targets.append(torch.from_numpy(ids))
            if (i + 1) % 1000 == 0:
                print(f"  {i + 1}", flush=True)
    data = {"mels": mels, "targets": targets}
    torch.save(data, path + ".tmp")
    os.replace(path + ".tmp", path)
    return data


def filtered_set(path, words):
    """A set synthesized for another word list, kept to the sentences whose words are all in this one."""
    data = torch.load(path)
    known = set(words)
    keep = [i for i, t in enumerate(data["targets"]) if set(demo_data.decode(t.tolist()).split()) <= known]
    print(f"{len(keep)} of {len(data['targets'])} utterances of {path} use only this word list", flush=True)
    return {"mels": [data["mels"][i] for i in keep], "targets": [data["targets"][i] for i in keep]}


def batches(data, max_frames, rng):
    order = sorted(range(len(data["mels"])), key=lambda i: data["mels"][i].shape[1] + rng.random() * 60)
    out, current, longest = [], [], 0
    for i in order:
        n = data["mels"][i].shape[1]
        if current and max(longest, n) * (len(current) + 1) > max_frames:
            out.append(current)
            current, longest = [], 0
        current.append(i)
        longest = max(longest, n)
    if current:
        out.append(current)
    rng.shuffle(out)
    return out


def collate(data, indices, augment, rng):
    mels = [data["mels"][i].float() for i in indices]
    targets = [data["targets"][i] for i in indices]
    # At least 16 frames of padding, as the recogniser pads every take to its 15 s window.
    width = max(m.shape[1] for m in mels) + 16 + rng.randint(0, 48)
    batch = torch.zeros(len(mels), mels[0].shape[0], width)
    for b, m in enumerate(mels):
        m = m.clone()
        if augment:
            for _ in range(2):
                f = rng.randint(0, 10)
                f0 = rng.randint(0, m.shape[0] - f)
                m[f0:f0 + f] = 0
            for _ in range(max(1, m.shape[1] // 150)):
                t = rng.randint(0, 12)
                t0 = rng.randint(0, max(0, m.shape[1] - t))
                m[:, t0:t0 + t] = 0
        batch[b, :, :m.shape[1]] = m
    frames = torch.tensor([m.shape[1] for m in mels])
    lengths = torch.tensor([len(t) for t in targets])
    padded = torch.zeros(len(targets), max(1, int(lengths.max())), dtype=torch.int64)
    for b, t in enumerate(targets):
        padded[b, :len(t)] = t
    return batch, frames, padded, lengths


def step_loss(model, batch, frames, targets, lengths, ctc_weight):
    enc, enc_frames = model.encoder(batch, frames)                 # [B, W, T]
    enc_t = enc.transpose(1, 2)                                    # [B, T, W]
    previous = torch.cat([torch.full((targets.shape[0], 1), BLANK), targets], 1)
    pred, _ = model.prediction(previous)                           # [B, U+1, P]
    logits = model.joint(enc_t[:, :, None, :], pred[:, None, :, :])
    T = int(enc_frames.max())
    loss = tdt_loss(logits[:, :T], targets, enc_frames, lengths)
    ctc = F.ctc_loss(F.log_softmax(model.ctc(enc_t), -1).transpose(0, 1), targets, enc_frames, lengths,
                     blank=BLANK, reduction="mean", zero_infinity=True)
    return loss + ctc_weight * ctc, loss


def evaluate(model, data, count=60):
    errors = words = 0
    for i in range(min(count, len(data["mels"]))):
        mel = data["mels"][i].float()[None]
        mel = torch.cat([mel, torch.zeros(1, mel.shape[1], 16)], 2)
        ids = greedy_decode(model, mel, torch.tensor([data["mels"][i].shape[1]]))[0]
        e, n = word_error_rate(demo_data.decode(data["targets"][i].tolist()), demo_data.decode(ids))
        errors, words = errors + e, words + n
    model.train()
    return errors / max(1, words)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--utterances", type=int, default=16000)
    parser.add_argument("--steps", type=int, default=12000)
    parser.add_argument("--threads", type=int, default=max(1, (os.cpu_count() or 2) - 1))
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 2, help="synthesis processes")
    parser.add_argument("--batch-frames", type=int, default=12000, help="mel frames per batch")
    parser.add_argument("--lr", type=float, default=1.5e-3)
    parser.add_argument("--set-seed", type=int, default=1, help="seed of the synthesized training set")
    parser.add_argument("--reuse-set", nargs=2, metavar=("TRAIN", "VALID"),
                        help="sets synthesized for an earlier word list, used for the sentences this one keeps; "
                             "added to a fresh set of --utterances (0 for none)")
    parser.add_argument("--restart-schedule", action="store_true",
                        help="after resuming, warm up again and decay from the resumed step to --steps")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    torch.set_num_threads(args.threads)
    torch.manual_seed(1)

    words = demo_data.word_list(workers=args.workers)
    with open(os.path.join(args.work, "words.txt"), "w") as f:
        f.write("\n".join(words) + "\n")
    train = {"mels": [], "targets": []}
    if args.utterances > 0:
        train = build_set(args.work, args.utterances, args.set_seed, words, args.workers)
    if args.reuse_set:
        reused, valid = (filtered_set(p, words) for p in args.reuse_set)
        train = {key: train[key] + reused[key] for key in train}
    else:
        valid = build_set(args.work, 200, 2, words, args.workers)
    print(f"{len(train['mels'])} training utterances", flush=True)

    model = Recogniser()
    optimiser = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=1e-3)
    checkpoint = os.path.join(args.work, "checkpoint.pt")
    step = origin = 0  # origin: the step the learning-rate schedule starts from
    planned = None     # the --steps the checkpoint's run was started with
    if os.path.exists(checkpoint):
        state = torch.load(checkpoint)
        model.load_state_dict(state["model"])
        optimiser.load_state_dict(state["optimiser"])
        step = state["step"]
        origin, planned = state.get("origin", 0), state.get("steps")
        print(f"resumed at step {step}", flush=True)
    print(f"{sum(p.numel() for p in model.parameters())} parameters", flush=True)

    # A restarted schedule is kept in the checkpoint, so resuming the same run does not restart it again.
    if args.restart_schedule and planned != args.steps:
        origin = step

    def rate(s):
        s, warm = s - origin, 400
        if s < warm:
            return args.lr * (s + 1) / warm
        span = max(1, args.steps - origin - warm)
        return args.lr * 0.5 * (1 + np.cos(np.pi * min(1.0, (s - warm) / span))) + 2e-5

    rng = random.Random(step)
    model.train()
    started = time.time()
    while step < args.steps:
        for indices in batches(train, args.batch_frames, rng):
            if step >= args.steps:
                break
            for group in optimiser.param_groups:
                group["lr"] = rate(step)
            batch, frames, targets, lengths = collate(train, indices, True, rng)
            loss, tdt = step_loss(model, batch, frames, targets, lengths, 0.3)
            optimiser.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(model.parameters(), 5.0)
            optimiser.step()
            step += 1
            if step % 50 == 0:
                print(f"step {step} loss {loss.item():.3f} tdt {tdt.item():.3f} lr {rate(step):.2e} "
                      f"{(time.time() - started) / 50:.2f} s/step", flush=True)
                started = time.time()
            if step % 250 == 0 or step == args.steps:
                torch.save({"model": model.state_dict(), "optimiser": optimiser.state_dict(), "step": step,
                            "origin": origin, "steps": args.steps},
                           checkpoint + ".tmp")
                os.replace(checkpoint + ".tmp", checkpoint)
                print(f"step {step} validation WER {evaluate(model, valid):.3f}", flush=True)
                model.train()
    torch.save({"model": model.state_dict(), "step": step}, os.path.join(args.work, "final.pt"))


if __name__ == "__main__":
    main()
