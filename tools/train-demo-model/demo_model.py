"""The demonstration recogniser: log-mel front end, convolutional encoder with 8x subsampling
(80 ms frames), an LSTM prediction network and a joint that predicts a piece and a duration
(token-and-duration transducer over 1,024 subword pieces, durations 0-4), trained with the transducer loss below and a CTC
helper loss on the encoder.
"""

import math

import torch
import torch.nn as nn
import torch.nn.functional as F

from demo_pieces import BLANK, SIZE

HOP, FFT, WINDOW = 160, 512, 400
MELS = 80
WIDTH = 256          # encoder width
PREDICTION = 256     # prediction network width
JOINT = 256
# Dilations of the encoder's blocks (the last four came after the first eight, in a later run). A warm
# start from a set with fewer blocks gives the blocks it lacks a zero output: they start as the identity.
DILATIONS = (1, 2, 1, 2, 4, 1, 2, 1, 2, 4, 2, 1)
DURATIONS = [0, 1, 2, 3, 4]
CLASSES = SIZE + 1  # pieces and the blank (the last class)


def mel_filterbank(mels=MELS, fft=FFT, rate=16000, low=0.0, high=8000.0):
    def to_mel(f):
        return 2595.0 * math.log10(1.0 + f / 700.0)

    def to_hz(m):
        return 700.0 * (10 ** (m / 2595.0) - 1.0)

    points = [to_hz(to_mel(low) + (to_mel(high) - to_mel(low)) * i / (mels + 1)) for i in range(mels + 2)]
    bins = fft // 2 + 1
    freqs = [rate * k / fft for k in range(bins)]
    bank = torch.zeros(mels, bins)
    for m in range(mels):
        left, centre, right = points[m], points[m + 1], points[m + 2]
        for k, f in enumerate(freqs):
            if left < f < right:
                bank[m, k] = (f - left) / (centre - left) if f <= centre else (right - f) / (right - centre)
        bank[m] *= 2.0 / (right - left)  # equal area
    return bank


class Preprocessor(nn.Module):
    """Samples -> per-utterance normalised log-mel frames, one every 10 ms (frames = samples / 160 + 1)."""

    def __init__(self):
        super().__init__()
        bins = FFT // 2 + 1
        n = torch.arange(WINDOW, dtype=torch.float64)
        hann = 0.5 - 0.5 * torch.cos(2 * math.pi * n / WINDOW)
        offset = (FFT - WINDOW) // 2
        k = torch.arange(bins, dtype=torch.float64)[:, None]
        angle = 2 * math.pi * k * (n[None, :] + offset) / FFT
        basis = torch.zeros(2 * bins, 1, FFT, dtype=torch.float64)
        basis[:bins, 0, offset:offset + WINDOW] = hann * torch.cos(angle)
        basis[bins:, 0, offset:offset + WINDOW] = -hann * torch.sin(angle)
        self.register_buffer("basis", basis.float())
        self.register_buffer("bank", mel_filterbank())

    def forward(self, audio, length, fast=False):
        # audio [B, N], length [B] (int64). The exported graph computes the DFT as one convolution;
        # `fast` takes the FFT instead (the same values), for computing training features.
        x = (audio - 0.97 * F.pad(audio, (1, 0))[:, :-1]).unsqueeze(1)
        bins = FFT // 2 + 1
        if fast:
            window = F.pad(torch.hann_window(WINDOW, periodic=True), ((FFT - WINDOW) // 2, (FFT - WINDOW) // 2))
            spectrum = torch.stft(x[:, 0], FFT, HOP, FFT, window, center=True, pad_mode="constant", return_complex=True)
            power = spectrum.real ** 2 + spectrum.imag ** 2
        else:
            spectrum = F.conv1d(x, self.basis, stride=HOP, padding=FFT // 2)
            power = spectrum[:, :bins] ** 2 + spectrum[:, bins:] ** 2
        logmel = torch.log(torch.matmul(self.bank, power) + 5.9604645e-8)
        frames = torch.div(length, HOP, rounding_mode="floor") + 1
        return normalised(logmel, frames), frames


def normalised(logmel, frames):
    """logmel [B, MELS, F]: each bin to zero mean and unit deviation over each take's first `frames`
    frames, and zero after them."""
    mask = (torch.arange(logmel.shape[2], device=logmel.device)[None, :] < frames[:, None]).unsqueeze(1).float()
    count = frames.float().view(-1, 1, 1)
    mean = (logmel * mask).sum(2, keepdim=True) / count
    centred = (logmel - mean) * mask
    deviation = torch.sqrt((centred ** 2).sum(2, keepdim=True) / torch.clamp(count - 1, min=1)) + 1e-5
    return centred / deviation


def subsampled(frames):
    for _ in range(3):
        frames = torch.div(frames - 1, 2, rounding_mode="floor") + 1
    return frames


class ChannelNorm(nn.Module):
    def __init__(self, width):
        super().__init__()
        self.norm = nn.LayerNorm(width, eps=1e-3)  # a larger epsilon keeps near-silent frames from blowing up the gradient

    def forward(self, x):  # [B, C, T]
        return self.norm(x.transpose(1, 2)).transpose(1, 2)


class Block(nn.Module):
    """Pointwise expansion with a gate, a depthwise convolution over time, pointwise back, residual."""

    def __init__(self, width, dilation, dropout, kernel=9):
        super().__init__()
        self.norm = ChannelNorm(width)
        self.expand = nn.Conv1d(width, 2 * width, 1)
        self.depthwise = nn.Conv1d(width, width, kernel, padding=(kernel - 1) // 2 * dilation, dilation=dilation,
                                   groups=width)
        self.out = nn.Conv1d(width, width, 1)
        self.dropout = nn.Dropout(dropout)

    def forward(self, x, mask):
        y = F.glu(self.expand(self.norm(x)), dim=1) * mask
        y = F.gelu(self.depthwise(y))
        return (x + self.dropout(self.out(y))) * mask


class Encoder(nn.Module):
    """Log-mel [B, MELS, F] -> frames [B, WIDTH, T] with T = F through three stride-2 stages."""

    def __init__(self, dropout=0.1):
        super().__init__()
        # Stride-2 stages written as a stride-1 convolution and every second frame: the same values,
        # and Debian's torch computes the strided convolution's gradient wrongly on some inputs.
        self.sub = nn.ModuleList([nn.Conv1d(MELS, WIDTH, 3, 1, 1), nn.Conv1d(WIDTH, WIDTH, 3, 1, 1),
                                  nn.Conv1d(WIDTH, WIDTH, 3, 1, 1)])
        self.blocks = nn.ModuleList([Block(WIDTH, d, dropout) for d in DILATIONS])
        self.norm = ChannelNorm(WIDTH)

    def forward(self, mel, frames):
        x = mel
        for conv in self.sub:
            x = F.gelu(conv(x)[:, :, ::2])
        length = subsampled(frames)
        mask = (torch.arange(x.shape[2], device=x.device)[None, :] < length[:, None]).unsqueeze(1).float()
        x = x * mask
        for block in self.blocks:
            x = block(x, mask)
        return self.norm(x) * mask, length


class Prediction(nn.Module):
    """Previous piece (the blank at the start) -> prediction vector."""

    def __init__(self):
        super().__init__()
        self.embed = nn.Embedding(CLASSES, PREDICTION)
        self.lstm = nn.LSTM(PREDICTION, PREDICTION, batch_first=True)

    def forward(self, previous, state=None):
        out, state = self.lstm(self.embed(previous), state)
        return out, state


class Joint(nn.Module):
    def __init__(self):
        super().__init__()
        self.encoder = nn.Linear(WIDTH, JOINT)
        self.prediction = nn.Linear(PREDICTION, JOINT)
        self.out = nn.Linear(JOINT, CLASSES + len(DURATIONS))

    def forward(self, encoder, prediction):
        # encoder [..., WIDTH], prediction [..., PREDICTION] (broadcast)
        return self.out(torch.relu(self.encoder(encoder) + self.prediction(prediction)))


class Recogniser(nn.Module):
    def __init__(self):
        super().__init__()
        self.encoder = Encoder()
        self.prediction = Prediction()
        self.joint = Joint()
        self.ctc = nn.Linear(WIDTH, CLASSES)


def tdt_loss(logits, targets, frames, lengths):
    """Negative log-likelihood of the token-and-duration transducer, averaged over the batch and
    divided by each target's length.

    logits [B, T, U+1, CLASSES + durations]; targets [B, U] (padded); frames [B]; lengths [B].
    The lattice follows the library's greedy decoder: the blank advances 1 or more frames; a label
    of duration d advances d frames, except that a second label on one frame always advances at
    least one (so one frame holds at most two labels). State 0 is "arrived from an earlier frame",
    state 1 "one label already emitted on this frame".
    """
    B, T, U1, _ = logits.shape
    tokens = F.log_softmax(logits[..., :CLASSES], dim=-1)
    durations = F.log_softmax(logits[..., CLASSES:], dim=-1)
    blank = tokens[..., BLANK]                                            # [B, T, U+1]
    label = torch.gather(tokens[:, :, :-1], 3, targets[:, None, :, None].expand(B, T, U1 - 1, 1)).squeeze(3)  # [B,T,U]
    neg = torch.full((B, 1), -1e4, dtype=logits.dtype)
    # The blank never stays on its frame: a duration of 0 advances it by one.
    blank_durations = durations.clone()
    blank_durations[..., 1] = torch.logaddexp(durations[..., 0], durations[..., 1])

    # One tensor per frame: indexing the whole tensor frame by frame would make the backward pass
    # build a full-size gradient for every index.
    blank = blank.unbind(1)                          # T x [B, U+1]
    label = label.unbind(1)                          # T x [B, U]
    durations = durations.unbind(1)                  # T x [B, U+1, durations]
    blank_durations = blank_durations.unbind(1)

    def shift(x):  # [B, U] moves from u to u + 1: [B, U+1]
        return torch.cat([neg, x], 1)

    zero, one, both = [], [], []
    for t in range(T):
        if t == 0:
            arrive = torch.cat([torch.zeros(B, 1, dtype=logits.dtype), neg.expand(B, U1 - 1)], 1)
        else:
            terms = []
            for d_index, d in enumerate(DURATIONS):
                if d == 0 or t - d < 0:
                    continue
                a = both[t - d]
                terms.append(a + blank[t - d] + blank_durations[t - d][:, :, d_index])
                terms.append(shift(a[:, :-1] + label[t - d] + durations[t - d][:, :-1, d_index]))
            # A second label of duration 0 on the previous frame.
            terms.append(shift(one[t - 1][:, :-1] + label[t - 1] + durations[t - 1][:, :-1, 0]))
            arrive = torch.logsumexp(torch.stack(terms), 0)
        first = shift(arrive[:, :-1] + label[t] + durations[t][:, :-1, 0])
        zero.append(arrive)
        one.append(first)
        both.append(torch.logaddexp(arrive, first))
    total = []
    for b in range(B):
        Tb, Ub = int(frames[b]), int(lengths[b])
        terms = []
        for d_index, d in enumerate(DURATIONS):
            if d == 0 or Tb - d < 0:
                continue
            t = Tb - d
            terms.append(both[t][b, Ub] + blank[t][b, Ub] + blank_durations[t][b, Ub, d_index])
            if Ub > 0:
                terms.append(both[t][b, Ub - 1] + label[t][b, Ub - 1] + durations[t][b, Ub - 1, d_index])
        if Ub > 0:
            terms.append(one[Tb - 1][b, Ub - 1] + label[Tb - 1][b, Ub - 1] + durations[Tb - 1][b, Ub - 1, 0])
        total.append(-torch.logsumexp(torch.stack(terms), 0) / max(1, Ub))
    return torch.stack(total).mean()


def greedy_decode(model, mel, frames):
    """Reference decoding in Python, the same steps the library's decoder takes."""
    model.eval()
    with torch.no_grad():
        enc, length = model.encoder(mel, frames)
        out = []
        for b in range(enc.shape[0]):
            ids, state = [], None
            previous = torch.tensor([[BLANK]])
            pred, state = model.prediction(previous, state)
            t, last = 0, -1
            while t < int(length[b]):
                logits = model.joint(enc[b, :, t], pred[0, 0])
                token = int(logits[:CLASSES].argmax())
                duration = DURATIONS[int(logits[CLASSES:].argmax())]
                if token == BLANK:
                    t += max(1, duration)
                    continue
                ids.append(token)
                pred, state = model.prediction(torch.tensor([[token]]), state)
                advance = duration if duration > 0 else (1 if last == t else 0)
                last = t
                t += advance
            out.append(ids)
        return out
