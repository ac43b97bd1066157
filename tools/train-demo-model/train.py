#!/usr/bin/python3
"""Trains the demonstration recogniser on natural sentences spoken by Debian's English voices.

    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 tools/train-demo-model/train.py --work /tmp/demo-train

Steps, each resumable: the training text and its pieces, the synthesized set (features cached in
the work folder), then training with a checkpoint every few hundred steps. A stopped run picks up
from its checkpoint; with none, it starts from the committed model set (--warm-start). Export the
result with export.py.
"""

import argparse
import hashlib
import os
import random
import shutil
import sys
import time
from multiprocessing import Pool

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # Debian's torch is ~20x slower with threaded OpenBLAS
# The OpenMP build of OpenBLAS (libopenblas0-openmp), where installed, shares torch's OpenMP threads, so
# the joint's large products run on all of them instead of one: about 1.7 times faster a step.
OPENMP_BLAS = "/usr/lib/x86_64-linux-gnu/openblas-openmp"
# Every large tensor would otherwise be a fresh mapping whose pages fault in one by one (on a virtual
# machine that costs more than the arithmetic): keep freed memory in the heap for the next step.
if __name__ == "__main__" and os.environ.get("MALLOC_MMAP_MAX_") != "0":
    os.environ.update(MALLOC_MMAP_MAX_="0", MALLOC_TRIM_THRESHOLD_=str(1 << 40))
    if os.path.exists(os.path.join(OPENMP_BLAS, "libblas.so.3")):
        os.environ["LD_LIBRARY_PATH"] = os.pathsep.join(filter(None, [OPENMP_BLAS, os.environ.get("LD_LIBRARY_PATH")]))
    os.execv(sys.executable, [sys.executable] + sys.argv)

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_cuts  # noqa: E402
import demo_data  # noqa: E402
import demo_pieces  # noqa: E402
import demo_text  # noqa: E402
import demo_voices  # noqa: E402
import warm_start  # noqa: E402
from demo_model import BLANK, Preprocessor, Recogniser, greedy_decode, normalised, tdt_loss  # noqa: E402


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
_job = None  # (seed, sentences, voices, pieces model path) of the set being built, set in each worker


def _start_worker(job):
    global _preprocessor, _job, _processor
    torch.set_num_threads(1)
    _preprocessor = Preprocessor()
    _job = job
    _processor = demo_pieces.load(job[3])


def features(preprocessor, processor, audio, text):
    """A take as (log-mel frames in float16, piece ids), both plain arrays."""
    with torch.no_grad():
        mel, _ = preprocessor(torch.from_numpy(audio)[None], torch.tensor([len(audio)]), fast=True)
    return mel[0].half().numpy(), np.asarray(demo_pieces.encode(processor, text), dtype=np.int64)


def featured_takes(indices):
    """Runs in a worker: planned takes as features. Plain arrays: tensors would cross the process
    boundary as shared-memory descriptors."""
    seed, sentences, voices, _ = _job
    plans = [demo_data.plan(i, seed, sentences, voices) for i in indices]
    return [features(_preprocessor, _processor, audio, p["text"]) for p, audio in zip(plans, demo_data.synthesize(plans))]


SHARD = 500  # takes per cached file: a stopped synthesis keeps the shards it finished


def build_set(work, name, count, seed, sentences, voices, pieces_model, workers, ready_only=False, skip=()):
    """The set's takes, synthesizing the shards it lacks; with ready_only, only the shards already
    written (another run may be synthesizing the rest). Shards whose paths are in skip are left out."""
    key = "\n".join(sentences) + "".join(str(v) for v in voices) + open(pieces_model, "rb").read().hex()
    digest = hashlib.sha1(key.encode()).hexdigest()[:8]  # new text, voices or pieces make a new set
    paths = []
    for first in range(0, count, SHARD):
        size = min(SHARD, count - first)
        path = os.path.join(work, f"set-{name}-{seed}-{digest}-{first}-{size}.pt")
        if path in skip or (ready_only and not os.path.exists(path)):
            continue
        if not os.path.exists(path):
            print(f"synthesizing takes {first} to {first + size - 1} ({name})", flush=True)
            shard = {"mels": [], "targets": []}
            chunks = [list(range(i, min(first + size, i + 25))) for i in range(first, first + size, 25)]
            with Pool(workers, initializer=_start_worker, initargs=((seed, sentences, voices, pieces_model),)) as pool:
                for takes in pool.imap(featured_takes, chunks):
                    for mel, ids in takes:
                        shard["mels"].append(torch.from_numpy(mel))
                        shard["targets"].append(torch.from_numpy(ids))
            torch.save(shard, path + ".tmp")
            os.replace(path + ".tmp", path)
        paths.append(path)
    return load_shards(paths)


def load_shards(paths):
    """The takes of the given shard files: this set's, or those of earlier runs (another voice list or seed)."""
    mels, targets = [], []
    for path in paths:
        shard = torch.load(path)
        mels += shard["mels"]
        targets += shard["targets"]
    return {"mels": mels, "targets": targets, "paths": list(paths)}


def extend(data, more):
    for key in data:
        data[key] += more[key]


def prepare_text(work, pieces_from=""):
    """The training and validation sentences and the pieces: those of the model set `pieces_from`,
    scored on the training sentences, or with none, pieces learned from them."""
    text_path, valid_path = os.path.join(work, "train.txt"), os.path.join(work, "valid.txt")
    if not (os.path.exists(text_path) and os.path.exists(valid_path)):
        sentences, _ = demo_text.corpus()
        # The first 300 are kept out of training, spoken in held-out voices for the validation figure.
        for path, part in ((valid_path, sentences[:300]), (text_path, sentences[300:])):
            with open(path + ".tmp", "w") as f:
                f.write("\n".join(part) + "\n")
            os.replace(path + ".tmp", path)
    with open(text_path) as f:
        train = f.read().split("\n")[:-1]
    with open(valid_path) as f:
        valid = f.read().split("\n")[:-1]
    prefix = os.path.join(work, "pieces")
    if pieces_from:
        vocabulary = demo_pieces.read_vocabulary(os.path.join(pieces_from, "parakeet_vocab.json"))
        processor = demo_pieces.fit(text_path, [vocabulary.get(i) for i in range(demo_pieces.SIZE)], prefix)
    else:
        processor = demo_pieces.train(text_path, prefix)
    return train, valid, processor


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


WINDOW_FRAMES = 1500  # log-mel frames of the recogniser's 15 s window


def collate(data, indices, augment, rng, cuts=None, cut_share=0.0, trim_share=0.0, join_share=0.0):
    """A padded batch. With `cuts`, a share of the takes that have an alignment are cut inside a word,
    and a share of the others lose the silence in front of their speech (demo_cuts); the indices of the
    takes left whole come back too. With `join_share`, that share of the batches is joined in groups of
    two to four takes, at most a window long, as a window of a long recording holds several sentences;
    the first of a group may start inside a word and the last end inside one."""
    groups = [[i] for i in indices]
    if join_share and rng.random() < join_share:
        k = min(rng.randint(2, 4), WINDOW_FRAMES // max(data["mels"][i].shape[1] for i in indices))
        if k >= 2:
            groups = [indices[g:g + k] for g in range(0, len(indices), k)]
    mels, targets, whole = [], [], []
    for group in groups:
        if len(group) > 1:
            mel, ids = joined_group(data, group, rng, cuts, cut_share, trim_share)
            mels.append(mel)
            targets.append(ids)
            continue
        i = group[0]
        mel, ids, kept = cut_or_trimmed(cuts and cuts.cut, i, data, rng, cut_share, trim_share)
        if kept:
            whole.append(len(mels))
        mels.append(mel)
        targets.append(ids)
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
    return batch, frames, padded, lengths, whole


def cut_or_trimmed(cut, i, data, rng, cut_share, trim_share):
    """Take i as (log-mel frames, piece ids, whether it is whole): by `cut` (a cut of demo_cuts.Alignments,
    or None) for a share of the takes, else without its silence in front for a share of the others."""
    mel, ids = data["mels"][i].float(), data["targets"][i]
    if cut and rng.random() < cut_share and (piece := cut(i, mel, ids, rng)):
        return *piece, False
    if rng.random() < trim_share and (trimmed := demo_cuts.lead_trimmed(mel, rng)) is not None:
        return trimmed, ids, False
    return mel, ids, True


def joined_group(data, group, rng, cuts, cut_share, trim_share):
    """The takes of `group` as one (demo_cuts.joined): the first cut after the start of a word or
    trimmed of its silence in front, the last cut inside a word, each by its share."""
    mels, targets = [], []
    for n, i in enumerate(group):
        if n == 0:
            mel, ids, _ = cut_or_trimmed(cuts and cuts.lead_cut, i, data, rng, cut_share, trim_share)
        else:
            mel, ids = data["mels"][i].float(), data["targets"][i]
            if n == len(group) - 1 and cuts and rng.random() < cut_share and (cut := cuts.cut(i, mel, ids, rng)):
                mel, ids = cut
        mels.append(mel)
        targets.append(ids)
    return demo_cuts.joined(mels, targets)


def carried_histories(targets, lengths, data, rng):
    """For each take of a batch, the pieces a window decoded after others has already fed the prediction
    network. The library carries that network's state from window to window, so a window starts
    with the text of the windows before it, whose end is the start of its own text (the overlap the
    window decodes again and the de-duplication removes): the tail of another take, then the first
    zero to fourteen pieces of this one."""
    out = []
    for b in range(targets.shape[0]):
        other = data["targets"][rng.randrange(len(data["targets"]))].tolist()
        before = other[len(other) - rng.randint(0, min(12, len(other))):]
        out.append(before + targets[b, :rng.randint(0, min(14, int(lengths[b])))].tolist())
    return out


def prediction_inputs(targets, histories=None):
    """The prediction network's input [B, N] and, for each take, where its U+1 outputs start. Without
    a history that is the blank, then the pieces. After a history the network has been fed the blank
    and the history, and the window starts from the output after the history's last piece, which the
    library's decoder carries with the state."""
    B, U = targets.shape
    if not histories or not any(histories):
        return torch.cat([torch.full((B, 1), BLANK), targets], 1), torch.zeros(B, dtype=torch.int64)
    starts = torch.tensor([len(h) for h in histories])
    previous = torch.full((B, int(starts.max()) + U + 1), BLANK)
    for b, h in enumerate(histories):
        fed = [BLANK] + h + targets[b].tolist()
        previous[b, :len(fed)] = torch.tensor(fed)
    return previous, starts


def step_loss(model, batch, frames, targets, lengths, ctc_weight, ctc_head_only=False, histories=None):
    """The transducer loss plus the weighted CTC loss; with ctc_head_only the CTC loss trains its head
    and leaves the encoder to the transducer loss. With `histories`, the prediction network starts
    each take after its history (carried_histories)."""
    enc, enc_frames = model.encoder(batch, frames)                 # [B, W, T]
    enc_t = enc.transpose(1, 2)                                    # [B, T, W]
    previous, starts = prediction_inputs(targets, histories)
    pred, _ = model.prediction(previous)                           # [B, N, P]
    U1 = targets.shape[1] + 1
    pred = torch.gather(pred, 1, (starts[:, None] + torch.arange(U1)[None, :])[:, :, None].expand(-1, -1, pred.shape[2]))
    logits = model.joint(enc_t[:, :, None, :], pred[:, None, :, :])
    T = int(enc_frames.max())
    loss = tdt_loss(logits[:, :T], targets, enc_frames, lengths)
    ctc_log_probs = F.log_softmax(model.ctc(enc_t.detach() if ctc_head_only else enc_t), -1)
    ctc = F.ctc_loss(ctc_log_probs.transpose(0, 1), targets, enc_frames, lengths,
                     blank=BLANK, reduction="mean", zero_infinity=True)
    return loss + ctc_weight * ctc, loss, ctc_log_probs.detach().argmax(-1), enc_frames, (enc_t, ctc_log_probs)


SHIFT_FRAMES = 25   # at most 2 s: how far the second view's window starts or ends from the first's
EDGE_FRAMES = 6     # frames next to the second view's new edge, where the audio beyond it is missing


def consistency_loss(model, batch, frames, enc_frames, first, rng):
    """How differently the encoder hears the same audio when its window starts or ends elsewhere.
    A long recording is heard in windows that start wherever the last one stopped, and a small model
    may write a word one way in one window and another way in the next. The second view of each take
    loses up to 2 s at its start or its end (whole encoder frames, so the frames line up) and is
    normalised again over what is left, as the front end normalises the audio it is given. Over the
    frames both views hold, away from the new edge, this is the symmetric divergence of the CTC
    head's distributions plus the squared distance of the encoder frames, summed over frames and
    averaged over the takes."""
    enc_t, log_probs = first
    views, spans = [], []
    for b in range(batch.shape[0]):
        T = int(enc_frames[b])
        s = rng.randint(1, max(1, min(SHIFT_FRAMES, T // 4)))
        mel = batch[b, :, :int(frames[b])]
        front = rng.random() < 0.5
        mel = mel[:, s * demo_cuts.SUBSAMPLING:] if front else mel[:, :mel.shape[1] - s * demo_cuts.SUBSAMPLING]
        views.append(normalised(mel[None], torch.tensor([mel.shape[1]]))[0])
        # (first frame in the first view, first frame in the second, count)
        spans.append((s + EDGE_FRAMES, EDGE_FRAMES, T - s - EDGE_FRAMES) if front else (0, 0, T - s - EDGE_FRAMES))
    view = torch.zeros(len(views), batch.shape[1], max(v.shape[1] for v in views) + 16)
    for b, v in enumerate(views):
        view[b, :, :v.shape[1]] = v
    enc2, _ = model.encoder(view, torch.tensor([v.shape[1] for v in views]))
    enc2_t = enc2.transpose(1, 2)
    log_probs2 = F.log_softmax(model.ctc(enc2_t), -1)
    total = 0.0
    for b, (a, c, n) in enumerate(spans):
        if n <= 0:
            continue
        p, q = log_probs[b, a:a + n], log_probs2[b, c:c + n]
        divergence = ((p.exp() - q.exp()) * (p - q)).sum()
        distance = ((enc_t[b, a:a + n] - enc2_t[b, c:c + n]) ** 2).sum() / enc_t.shape[2]
        total = total + divergence + distance
    return total / batch.shape[0]


def align_all(model, data, cuts, max_frames, forced=False):
    """Alignments of every take whose CTC best path spells it exactly, from one pass over the whole set
    without augmentation; with `forced`, of every take, along the best path through its own text
    (demo_cuts.Alignments.force). Training aligns only the whole takes of the batches it draws, so
    without this pass a resumed run cuts few takes until it has seen most of the set again."""
    model.eval()
    with torch.no_grad():
        for indices in batches(data, max_frames, random.Random(0)):
            mels = [data["mels"][i].float() for i in indices]
            batch = torch.zeros(len(mels), mels[0].shape[0], max(m.shape[1] for m in mels) + 16)
            for b, m in enumerate(mels):
                batch[b, :, :m.shape[1]] = m
            enc, enc_frames = model.encoder(batch, torch.tensor([m.shape[1] for m in mels]))
            logits = model.ctc(enc.transpose(1, 2))
            if forced:
                cuts.force(indices, F.log_softmax(logits, -1), enc_frames, data["targets"])
            else:
                cuts.remember(indices, logits.argmax(-1), enc_frames, data["targets"])
    model.train()


def evaluate(model, data, processor, count=100):
    errors = words = 0
    for i in range(min(count, len(data["mels"]))):
        mel = data["mels"][i].float()[None]
        mel = torch.cat([mel, torch.zeros(1, mel.shape[1], 16)], 2)
        ids = greedy_decode(model, mel, torch.tensor([data["mels"][i].shape[1]]))[0]
        e, n = word_error_rate(demo_pieces.decode(processor, data["targets"][i].tolist()), demo_pieces.decode(processor, ids))
        errors, words = errors + e, words + n
    model.train()
    return errors / max(1, words)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--utterances", type=int, default=24000)
    parser.add_argument("--steps", type=int, default=12000)
    parser.add_argument("--threads", type=int, default=max(1, (os.cpu_count() or 2) - 1))
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 2, help="synthesis processes")
    parser.add_argument("--batch-frames", type=int, default=12000, help="mel frames per batch")
    parser.add_argument("--lr", type=float, default=1.5e-3)
    parser.add_argument("--set-seed", type=int, default=1, help="seed of the synthesized training set")
    parser.add_argument("--ready-shards", action="store_true",
                        help="train on the shards already synthesized and take up new ones as another run "
                             "(--steps 0) writes them, instead of synthesizing them first")
    parser.add_argument("--boost", type=int, default=0,
                        help="takes of a second set spoken from the sentences that hold rarely heard common "
                             "words (demo_text.under_heard)")
    parser.add_argument("--also", nargs="*", default=[], help="shard files of other sets to train on as well")
    parser.add_argument("--warm-start", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                                             "models", "demo-tdt-en"),
                        help="model set to start from when there is no checkpoint ('' for random weights)")
    parser.add_argument("--new-pieces", action="store_true",
                        help="learn the pieces from the text instead of keeping those of the --warm-start set")
    parser.add_argument("--cut-share", type=float, default=0.4,
                        help="share of the aligned takes cut off inside a word (demo_cuts)")
    parser.add_argument("--trim-share", type=float, default=0.2,
                        help="share of the other takes whose silence in front of the speech is cut off")
    parser.add_argument("--join-share", type=float, default=0.0,
                        help="share of the batches whose takes are joined in groups of two to four, as a "
                             "window of a long recording holds several sentences (demo_cuts.joined)")
    parser.add_argument("--history-share", type=float, default=0.0,
                        help="share of the batches whose prediction network starts after the text of windows "
                             "decoded before, as in a sliding-window stream (carried_histories)")
    parser.add_argument("--align-first", action="store_true",
                        help="before training, align every take with the CTC head (align_all), so cut takes come "
                             "from the whole set from the first step; for a run resumed from a checkpoint")
    parser.add_argument("--forced-alignments", action="store_true",
                        help="with --align-first, align every take along the CTC head's best path through its "
                             "own text, also those the head mishears (demo_cuts.Alignments.force)")
    parser.add_argument("--keep-from", type=int, default=0,
                        help="keep a copy of each validated checkpoint from this step on (checkpoint-STEP.pt), "
                             "to average at export")
    parser.add_argument("--ctc-head-steps", type=int, default=400,
                        help="after a warm start, the steps in which the CTC loss trains only its new head, so "
                             "its random start does not disturb the encoder")
    parser.add_argument("--consistency-share", type=float, default=0.0,
                        help="share of the batches also heard in a second view that starts or ends up to 2 s "
                             "elsewhere, the two views' frames drawn together (consistency_loss)")
    parser.add_argument("--consistency-weight", type=float, default=0.05)
    parser.add_argument("--restart-schedule", action="store_true",
                        help="after resuming, warm up again and decay from the resumed step to --steps")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    torch.set_num_threads(args.threads)
    torch.manual_seed(1)

    # The pieces are chosen once, with the text, when the work folder is new.
    train_text, valid_text, processor = prepare_text(args.work, "" if args.new_pieces else args.warm_start)
    pieces_model = os.path.join(args.work, "pieces.model")
    with open(os.path.join(args.work, "words.txt"), "w") as f:
        f.write("\n".join(sorted({w for s in train_text for w in s.split()})) + "\n")
    train = build_set(args.work, "train", args.utterances, args.set_seed, train_text, demo_voices.training_voices(),
                      pieces_model, args.workers, ready_only=args.ready_shards)
    if args.boost:
        extend(train, build_set(args.work, "boost", args.boost, args.set_seed, demo_text.under_heard(train_text),
                                demo_voices.training_voices(), pieces_model, args.workers))
    extend(train, load_shards(args.also))
    valid = build_set(args.work, "valid", 100, 2, valid_text, demo_voices.held_out_voices(), pieces_model, args.workers)
    print(f"{len(train['mels'])} training utterances", flush=True)

    model = Recogniser()
    optimiser = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=1e-3)
    checkpoint = os.path.join(args.work, "checkpoint.pt")
    step = origin = 0  # origin: the step the learning-rate schedule starts from
    planned = None     # the --steps the checkpoint's run was started with
    ctc_head_until = 0  # the CTC loss reaches the encoder from this step on
    if os.path.exists(checkpoint):
        state = torch.load(checkpoint)
        model.load_state_dict(state["model"])
        optimiser.load_state_dict(state["optimiser"])
        step = state["step"]
        origin, planned = state.get("origin", 0), state.get("steps")
        ctc_head_until = state.get("ctc_head_until", 0)
        print(f"resumed at step {step}", flush=True)
    elif args.warm_start:
        warm_start.from_model_set(args.warm_start, model, processor)
        ctc_head_until = args.ctc_head_steps
        print(f"step 0 validation WER {evaluate(model, valid, processor, count=30):.3f}", flush=True)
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
    cuts = demo_cuts.Alignments(demo_pieces.pieces(processor), BLANK)
    if args.align_first and step >= ctc_head_until:
        align_all(model, train, cuts, args.batch_frames, forced=args.forced_alignments)
        print(f"{len(cuts)} of {len(train['mels'])} takes aligned", flush=True)
    model.train()
    started = saved = time.time()
    consistency_sum, consistency_count = 0.0, 0
    while step < args.steps:
        if args.ready_shards:
            more = build_set(args.work, "train", args.utterances, args.set_seed, train_text,
                             demo_voices.training_voices(), pieces_model, args.workers, ready_only=True,
                             skip=set(train["paths"]))
            if more["paths"]:
                extend(train, more)
                print(f"{len(train['mels'])} training utterances", flush=True)
        for indices in batches(train, args.batch_frames, rng):
            if step >= args.steps:
                break
            for group in optimiser.param_groups:
                group["lr"] = rate(step)
            batch, frames, targets, lengths, whole = collate(train, indices, True, rng, cuts, args.cut_share,
                                                             args.trim_share, args.join_share)
            histories = (carried_histories(targets, lengths, train, rng)
                         if args.history_share and rng.random() < args.history_share else None)
            loss, tdt, best, enc_frames, first = step_loss(model, batch, frames, targets, lengths, 0.3,
                                                           ctc_head_only=step < ctc_head_until, histories=histories)
            if args.consistency_share and step >= ctc_head_until and rng.random() < args.consistency_share:
                consistency = consistency_loss(model, batch, frames, enc_frames, first, rng)
                loss = loss + args.consistency_weight * consistency
                consistency_sum, consistency_count = consistency_sum + float(consistency), consistency_count + 1
            cuts.remember([indices[b] for b in whole], best[whole], enc_frames[whole], train["targets"])
            optimiser.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(model.parameters(), 5.0)
            optimiser.step()
            step += 1
            if step % 50 == 0:
                heard = f" consistency {consistency_sum / consistency_count:.3f}" if consistency_count else ""
                print(f"step {step} loss {loss.item():.3f} tdt {tdt.item():.3f}{heard} lr {rate(step):.2e} "
                      f"{(time.time() - started) / 50:.2f} s/step, {len(cuts)} takes aligned", flush=True)
                started = time.time()
                consistency_sum, consistency_count = 0.0, 0
            # Every 250 steps with the validation figure, and every 10 minutes without it, so a
            # stopped run on a busy machine loses little.
            validate = step % 250 == 0 or step == args.steps
            if validate or time.time() - saved > 600:
                torch.save({"model": model.state_dict(), "optimiser": optimiser.state_dict(), "step": step,
                            "origin": origin, "steps": args.steps, "ctc_head_until": ctc_head_until},
                           checkpoint + ".tmp")
                os.replace(checkpoint + ".tmp", checkpoint)
                if validate and args.keep_from and step >= args.keep_from:
                    shutil.copyfile(checkpoint, os.path.join(args.work, f"checkpoint-{step}.pt"))
                saved = time.time()
                print(f"step {step} checkpoint written", flush=True)
            if validate:
                print(f"step {step} validation WER {evaluate(model, valid, processor):.3f}", flush=True)
                model.train()
    torch.save({"model": model.state_dict(), "step": step}, os.path.join(args.work, "final.pt"))


if __name__ == "__main__":
    main()
