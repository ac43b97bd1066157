"""The model's pieces: a SentencePiece vocabulary of 1,024 pieces (the 0.6B v2 set's size) learned
from the training text, "<unk>" first, the blank after the last piece (1,024). It is written to
parakeet_vocab.json as a real set writes it: an object from decimal ids to pieces."""

import json
import math
import os

import sentencepiece as spm
from sentencepiece import sentencepiece_model_pb2

SIZE = 1024
BLANK = SIZE
PIECE = sentencepiece_model_pb2.ModelProto.SentencePiece


def train(text_path, prefix):
    """Learns the pieces from one sentence a line; the same text gives the same pieces."""
    if os.path.exists(prefix + ".model"):
        return load(prefix + ".model")
    spm.SentencePieceTrainer.train(input=text_path, model_prefix=prefix, vocab_size=SIZE, model_type="unigram",
                                   character_coverage=1.0, unk_id=0, bos_id=-1, eos_id=-1, pad_id=-1,
                                   normalization_rule_name="identity", num_threads=1, shuffle_input_sentence=False,
                                   input_sentence_size=0, minloglevel=2)
    return load(prefix + ".model")


def fit(text_path, vocabulary, prefix, rounds=4):
    """A unigram model over the given pieces (a list in id order, "<unk>" first), so a run keeps the
    pieces of the set it starts from. The text decides only the scores: each round segments it with
    the current ones and scores every piece by the log of its share of the pieces used. Learned
    pieces would differ wherever the text does, and the documentation under /usr/share/doc depends
    on what is installed."""
    if os.path.exists(prefix + ".model"):
        return load(prefix + ".model")
    if len(vocabulary) != SIZE or vocabulary[0] != "<unk>" or len(set(vocabulary)) != SIZE or None in vocabulary:
        raise ValueError(f"a vocabulary of {SIZE} distinct pieces with \"<unk>\" first is needed")
    learned = train(text_path, prefix + "-learned")  # its normaliser and trainer settings, and first scores
    proto = sentencepiece_model_pb2.ModelProto()
    proto.ParseFromString(learned.serialized_model_proto())
    scores = {p.piece: p.score for p in proto.pieces}
    floor = min(scores.values())
    with open(text_path, encoding="utf-8") as f:
        lines = [line for line in f.read().split("\n") if line]

    def with_scores(scores):
        del proto.pieces[:]
        for i, piece in enumerate(vocabulary):
            proto.pieces.add(piece=piece, score=0.0 if i == 0 else scores[i],
                             type=PIECE.UNKNOWN if i == 0 else PIECE.NORMAL)
        return proto.SerializeToString()

    current = [scores.get(piece, floor) for piece in vocabulary]
    for _ in range(rounds):
        processor = spm.SentencePieceProcessor(model_proto=with_scores(current))
        counts = [0.5] * SIZE
        for ids in processor.encode(lines, out_type=int):
            for i in ids:
                counts[i] += 1
        total = sum(counts)
        current = [math.log(c / total) for c in counts]
    with_scores(current)
    with open(prefix + ".model.tmp", "wb") as f:
        f.write(proto.SerializeToString())
    os.replace(prefix + ".model.tmp", prefix + ".model")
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
