"""Weights of a recogniser read back from an exported model set (the committed models/demo-tdt-en),
for a run that has no checkpoint to resume from.

The encoder, the prediction network's LSTM and the joint's hidden layers are taken as they are.
The pieces are matched by their text: a piece the old set also had keeps its embedding and output
row; a new one takes those of the letter pieces it is made of (its first letter's output row, with
a lower bias, and its last letter's embedding), so a set of letter pieces warms up a set of subword
pieces. The CTC helper head is not exported and starts fresh.
"""

import os

import onnx
import torch
from onnx import numpy_helper

import demo_pieces
from demo_model import CLASSES, DURATIONS, PREDICTION

WORD = "\u2581"
GENERATION_BLANK = 1024


def _initialisers(path):
    model = onnx.load(path)
    return {i.name: torch.from_numpy(numpy_helper.to_array(i).copy()) for i in model.graph.initializer}


def _lstm(decoder_path, tensors):
    """torch's LSTM weights from the ONNX LSTM node's W, R and B (gates i, o, f, c there; i, f, c, o in torch)."""
    nodes = [n for n in onnx.load(decoder_path).graph.node if n.op_type == "LSTM"]
    if len(nodes) != 1:
        raise ValueError("the decoder has no single LSTM")
    w_ih, w_hh, bias = (tensors[name][0] for name in nodes[0].input[1:4])

    def reorder(x):
        i, o, f, c = x.chunk(4, 0)
        return torch.cat([i, f, c, o], 0)

    return {"prediction.lstm.weight_ih_l0": reorder(w_ih), "prediction.lstm.weight_hh_l0": reorder(w_hh),
            "prediction.lstm.bias_ih_l0": reorder(bias[:4 * PREDICTION]),
            "prediction.lstm.bias_hh_l0": reorder(bias[4 * PREDICTION:])}


def _old_index(old_pieces, old_classes):
    """piece text -> row of the old model (its blank is its last class). "<unk>" is matched too: a row
    left at its random start would have the model write unknown pieces everywhere."""
    return {p: i for i, p in old_pieces.items() if i < old_classes - 1}


def from_model_set(folder, model, processor):
    """Loads `folder`'s weights into `model` (a Recogniser over `processor`'s pieces)."""
    tensors = {}
    for name in ("Encoder", "Decoder", "JointDecision"):
        tensors.update(_initialisers(os.path.join(folder, name + ".mlmodelc", "model.onnx")))
    state = model.state_dict()
    for key in state:
        if key.startswith(("encoder.", "joint.encoder.", "joint.prediction.")) and key in tensors:
            state[key] = tensors[key].reshape(state[key].shape)
    # Encoder blocks the set does not have (a deeper encoder) start as the identity: their residual
    # branch gets a zero output.
    added = 0
    for key in state:
        if key.startswith("encoder.blocks.") and key.endswith((".out.weight", ".out.bias")) and key not in tensors:
            state[key] = torch.zeros_like(state[key])
            added += key.endswith(".weight")
    state.update(_lstm(os.path.join(folder, "Decoder.mlmodelc", "model.onnx"), tensors))

    old_embed = tensors["prediction.embed.weight"]
    old_out_w = tensors["joint.out.weight"]
    old_out_b = tensors["joint.out.bias"]
    old_classes = old_out_w.shape[0] - len(DURATIONS)
    index = _old_index(demo_pieces.read_vocabulary(os.path.join(folder, "parakeet_vocab.json")), old_classes)

    def letter_row(piece, first):
        text = piece.replace(WORD, "")
        if not text:
            return None
        c = text[0] if first else text[-1]
        candidates = [WORD + c, c] if (first and piece.startswith(WORD)) else [c, WORD + c]
        return next((index[x] for x in candidates if x in index), None)

    embed = state["prediction.embed.weight"].clone()
    out_w, out_b = state["joint.out.weight"].clone(), state["joint.out.bias"].clone()
    new_pieces = demo_pieces.pieces(processor)
    mapped = 0
    for j, piece in enumerate(new_pieces):
        if piece in index:
            embed[j], out_w[j], out_b[j] = old_embed[index[piece]], old_out_w[index[piece]], old_out_b[index[piece]]
            mapped += 1
            continue
        first, last = letter_row(piece, True), letter_row(piece, False)
        if last is not None:
            embed[j] = old_embed[last]
        if first is not None:
            out_w[j], out_b[j] = old_out_w[first], old_out_b[first] - 3.0
    blank = CLASSES - 1
    embed[blank] = old_embed[old_classes - 1]
    out_w[blank], out_b[blank] = old_out_w[old_classes - 1], old_out_b[old_classes - 1]
    out_w[CLASSES:], out_b[CLASSES:] = old_out_w[old_classes:], old_out_b[old_classes:]
    state["prediction.embed.weight"], state["joint.out.weight"], state["joint.out.bias"] = embed, out_w, out_b
    model.load_state_dict(state)
    print(f"warm start from {folder}: {mapped} pieces taken as they were, the rest from their letters; "
          f"{added} new encoder blocks", flush=True)
