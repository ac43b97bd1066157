#!/usr/bin/python3
"""Exports a trained demonstration recogniser as a model set the library loads unchanged: the
four model folders and vocabulary of the 0.6B v2 generation ("Preprocessor", "Encoder",
"Decoder", "JointDecision", "parakeet_vocab.json"), with that generation's tensor names and
sizes. The model's own widths are smaller: the encoder frames are padded to 1024 values and the
prediction network's state to 640, with zeros. The vocabulary is the run's 1,024 pieces.

    /usr/bin/python3 tools/train-demo-model/export.py --checkpoint /tmp/demo-train/final.pt \
        --pieces /tmp/demo-train/pieces.model --words /tmp/demo-train/words.txt --out models/demo-tdt-en

Several checkpoints after `--checkpoint` (those train.py keeps with `--keep-from`) are averaged. An
exported model set's folder counts as a checkpoint too (read back as a warm start reads it), so a run's
checkpoints can be averaged with the set it started from.
"""

import argparse
import os
import shutil
import sys

import torch
import torch.nn as nn
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_pieces  # noqa: E402
import warm_start  # noqa: E402
from demo_model import BLANK, CLASSES, PREDICTION, WIDTH, Preprocessor, Recogniser  # noqa: E402

WINDOW_SAMPLES = 240000
GENERATION_WIDTH = 1024      # encoder frame size of the generation
GENERATION_PREDICTION = 640  # prediction network width of the generation
GENERATION_LAYERS = 2
GENERATION_BLANK = 1024


class PreprocessorExport(nn.Module):
    def __init__(self):
        super().__init__()
        self.pre = Preprocessor()

    def forward(self, audio_signal, audio_length):
        mel, frames = self.pre(audio_signal, audio_length.long())
        return mel, frames.int()


class EncoderExport(nn.Module):
    def __init__(self, encoder):
        super().__init__()
        self.encoder = encoder

    def forward(self, mel, mel_length):
        frames, length = self.encoder(mel, mel_length.long())
        padded = F.pad(frames, (0, 0, 0, GENERATION_WIDTH - WIDTH))
        return padded, length.int()


class DecoderExport(nn.Module):
    def __init__(self, prediction):
        super().__init__()
        self.prediction = prediction

    def forward(self, targets, target_length, h_in, c_in):
        ids = targets.long()
        ids = torch.where(ids >= GENERATION_BLANK, torch.full_like(ids, BLANK), torch.clamp(ids, 0, CLASSES - 2))
        h = h_in[0:1, :, :PREDICTION].contiguous()
        c = c_in[0:1, :, :PREDICTION].contiguous()
        out, (h2, c2) = self.prediction.lstm(self.prediction.embed(ids), (h, c))
        extra = GENERATION_PREDICTION - PREDICTION
        decoder = F.pad(out, (0, extra)).transpose(1, 2)  # [1, 640, 1]
        h_out = torch.cat([F.pad(h2, (0, extra)), h_in[1:2]], 0)
        c_out = torch.cat([F.pad(c2, (0, extra)), c_in[1:2]], 0)
        return decoder, h_out, c_out


class JointExport(nn.Module):
    def __init__(self, joint):
        super().__init__()
        self.joint = joint

    def forward(self, encoder_step, decoder_step):
        e = encoder_step[:, :WIDTH, 0]
        p = decoder_step[:, :PREDICTION, 0]
        logits = self.joint(e, p)                      # [1, CLASSES + durations]
        tokens = logits[:, :CLASSES]
        probability = torch.softmax(tokens, -1).max(-1, keepdim=True).values
        index = tokens.argmax(-1, keepdim=True)
        token = torch.where(index == BLANK, torch.full_like(index, GENERATION_BLANK), index)
        duration = logits[:, CLASSES:].argmax(-1, keepdim=True)
        return token.int().view(1, 1, 1), probability.view(1, 1, 1), duration.int().view(1, 1, 1)


def export(module, args, inputs, outputs, folder):
    os.makedirs(folder, exist_ok=True)
    torch.onnx.export(module, args, os.path.join(folder, "model.onnx"), input_names=inputs, output_names=outputs,
                      opset_version=14, do_constant_folding=True)


def averaged(states):
    """The mean of the weights of several checkpoints of one run, late in its schedule (and of the set it
    started from): steadier than any one of them, whose figures still swing by a few points from one
    validation to the next."""
    return {name: sum(state[name].double() for state in states).div(len(states)).to(states[0][name].dtype)
            for name in states[0]}


def weights(path, processor):
    """The weights of a checkpoint file, or of an exported model set's folder over the run's pieces
    (its CTC head, which is not exported, stays at its random start and is not exported either)."""
    if not os.path.isdir(path):
        return torch.load(path)["model"]
    model = Recogniser()
    warm_start.from_model_set(path, model, processor)
    return model.state_dict()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--checkpoint", required=True, nargs="+",
                        help="a checkpoint, or several of one run whose weights are averaged; a model set's "
                             "folder counts as the checkpoint of the set a run started from")
    parser.add_argument("--out", required=True)
    parser.add_argument("--pieces", required=True, help="the run's pieces.model")
    parser.add_argument("--words", help="the words of the training sentences (copied beside it)")
    args = parser.parse_args()
    processor = demo_pieces.load(args.pieces)
    if processor.get_piece_size() != GENERATION_BLANK:
        raise SystemExit(f"{args.pieces} has {processor.get_piece_size()} pieces, not {GENERATION_BLANK}")
    model = Recogniser()
    # Every checkpoint is read before anything is written: --out may be one of them.
    model.load_state_dict(averaged([weights(path, processor) for path in args.checkpoint]))
    model.eval()
    if os.path.exists(args.out):
        for name in ("Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"):
            shutil.rmtree(os.path.join(args.out, name), ignore_errors=True)
    os.makedirs(args.out, exist_ok=True)
    with torch.no_grad():
        export(PreprocessorExport().eval(), (torch.zeros(1, WINDOW_SAMPLES), torch.tensor([WINDOW_SAMPLES], dtype=torch.int32)),
               ["audio_signal", "audio_length"], ["mel", "mel_length"], os.path.join(args.out, "Preprocessor.mlmodelc"))
        mel_frames = WINDOW_SAMPLES // 160 + 1
        export(EncoderExport(model.encoder).eval(),
               (torch.zeros(1, 80, mel_frames), torch.tensor([mel_frames], dtype=torch.int32)),
               ["mel", "mel_length"], ["encoder", "encoder_length"], os.path.join(args.out, "Encoder.mlmodelc"))
        zeros = torch.zeros(GENERATION_LAYERS, 1, GENERATION_PREDICTION)
        export(DecoderExport(model.prediction).eval(),
               (torch.tensor([[GENERATION_BLANK]], dtype=torch.int32), torch.tensor([1], dtype=torch.int32), zeros, zeros),
               ["targets", "target_length", "h_in", "c_in"], ["decoder", "h_out", "c_out"],
               os.path.join(args.out, "Decoder.mlmodelc"))
        export(JointExport(model.joint).eval(),
               (torch.zeros(1, GENERATION_WIDTH, 1), torch.zeros(1, GENERATION_PREDICTION, 1)),
               ["encoder_step", "decoder_step"], ["token_id", "token_prob", "duration"],
               os.path.join(args.out, "JointDecision.mlmodelc"))
    demo_pieces.write_vocabulary(processor, os.path.join(args.out, "parakeet_vocab.json"))
    if args.words:
        shutil.copyfile(args.words, os.path.join(args.out, "words.txt"))
    print(f"exported to {args.out}")


if __name__ == "__main__":
    main()
