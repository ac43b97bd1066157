"""The model's pieces: a SentencePiece vocabulary of 1,024 pieces (the 0.6B v2 set's size) learned
from the training text, "<unk>" first, the blank after the last piece (1,024). It is written to
parakeet_vocab.json as a real set writes it: an object from decimal ids to pieces."""

import json
import os

import sentencepiece as spm

SIZE = 1024
BLANK = SIZE


def train(text_path, prefix):
    """Learns the pieces from one sentence a line; the same text gives the same pieces."""
    if os.path.exists(prefix + ".model"):
        return load(prefix + ".model")
    spm.SentencePieceTrainer.train(input=text_path, model_prefix=prefix, vocab_size=SIZE, model_type="unigram",
                                   character_coverage=1.0, unk_id=0, bos_id=-1, eos_id=-1, pad_id=-1,
                                   normalization_rule_name="identity", num_threads=1, shuffle_input_sentence=False,
                                   input_sentence_size=0, minloglevel=2)
    return load(prefix + ".model")


def load(path):
    return spm.SentencePieceProcessor(model_file=path)


def pieces(processor):
    return [processor.id_to_piece(i) for i in range(processor.get_piece_size())]


def encode(processor, text):
    return processor.encode(text, out_type=int)


def decode(processor, ids):
    return processor.decode([i for i in ids if i < processor.get_piece_size()])


def write_vocabulary(processor, path):
    with open(path, "w", encoding="utf-8") as f:
        json.dump({str(i): p for i, p in enumerate(pieces(processor))}, f, ensure_ascii=False, indent=0)
        f.write("\n")


def read_vocabulary(path):
    """Pieces by id from a parakeet_vocab.json in either layout (a list, or an object of ids)."""
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    if isinstance(data, list):
        return dict(enumerate(data))
    return {int(k): v for k, v in data.items() if k.lstrip("-").isdigit()}
