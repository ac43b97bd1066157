"""Takes cut off in the middle of a word, as a window of a long recording is.

A recogniser that runs over a stream window by window sees audio that ends in the middle of a word at
every window's edge; the next window hears that word whole. A model that writes something for the
cut-off half (a short word that sounds like it, a piece or two) leaves a word the next window does
not repeat, so it stays in the transcript. These takes teach the model to write nothing for a word
whose end it has not heard.

Where a take's words lie comes from the model itself: when the CTC head's best path over a take
spells its text exactly, the frame where each piece first appears is kept. A take with such an
alignment can then be cut after the end of one word and before the last piece of the next, and its text
ends with the first of the two.

The next window starts inside a word as well, the one whose end the window before heard cut off:
`lead_cut` cuts a take after the start of one word and before the next, and its text starts with the
next. And a window holds several sentences with the pauses between them, spoken in one go, while a
synthesized take holds one: `joined` makes one take of several.

Every synthesized take also begins with some silence, while a recording started as the speaker
starts begins on the first word; `lead_trimmed` cuts a take's silence off in front.
"""

import torch

from demo_model import normalised

WORD = "\u2581"
SUBSAMPLING = 8  # log-mel frames per encoder frame


class Alignments:
    """Encoder frame of each piece of the takes whose CTC best path spelled them exactly."""

    def __init__(self, pieces, blank):
        self.starts_word = [p.startswith(WORD) for p in pieces]
        self.blank = blank
        self.frames = {}

    def __len__(self):
        return len(self.frames)

    def remember(self, indices, best, enc_frames, targets):
        """best [B, T]: the CTC head's best class per encoder frame of a batch of uncut takes."""
        for b, take in enumerate(indices):
            path = best[b, :int(enc_frames[b])].tolist()
            ids, frames, previous = [], [], self.blank
            for t, c in enumerate(path):
                if c != self.blank and c != previous:
                    ids.append(c)
                    frames.append(t)
                previous = c
            if ids == targets[take].tolist():
                self.frames[take] = frames

    def force(self, indices, log_probs, enc_frames, targets):
        """log_probs [B, T, classes]: the CTC head's log-probabilities over a batch of uncut takes. Every
        take gets the alignment of the CTC head's best path through its own text (Viterbi): the frame
        where the path first reaches each piece. Unlike `remember` this aligns the takes the head
        misheard as well; the text holds the path to the right pieces, and the frames where the head
        heard something else still lie between its neighbours'."""
        B, T, _ = log_probs.shape
        lp = log_probs.float()
        lengths = [len(targets[take]) for take in indices]
        S = 2 * max(lengths) + 1
        # The path runs through blank, piece 1, blank, piece 2, ..., blank.
        states = torch.full((B, S), self.blank, dtype=torch.int64)
        for b, take in enumerate(indices):
            states[b, 1:2 * lengths[b]:2] = targets[take]
        skip = torch.zeros(B, S, dtype=torch.bool)  # may come from two states back: a piece after another
        skip[:, 2:] = (states[:, 2:] != self.blank) & (states[:, 2:] != states[:, :-2])
        never = -1e30
        score = torch.full((B, S), never)
        score[:, :2] = torch.gather(lp[:, 0], 1, states[:, :2])
        back = torch.zeros(T, B, S, dtype=torch.int8)
        final = score.clone()
        for t in range(1, T):
            one = torch.cat([torch.full((B, 1), never), score[:, :-1]], 1)
            two = torch.cat([torch.full((B, 2), never), score[:, :-2]], 1).masked_fill(~skip, never)
            best, step = torch.stack([score, one, two]).max(0)
            score = best + torch.gather(lp[:, t], 1, states)
            back[t] = step.to(torch.int8)
            ends = enc_frames == t + 1
            final[ends] = score[ends]
        for b, take in enumerate(indices):
            n, frames = int(enc_frames[b]), [0] * lengths[b]
            if n < 1 or lengths[b] == 0 or n < lengths[b]:
                continue
            last = 2 * lengths[b]
            s = last if final[b, last] >= final[b, last - 1] else last - 1
            if final[b, s] <= never / 2:
                continue
            for t in range(n - 1, -1, -1):
                if s % 2:
                    frames[s // 2] = t  # still in the piece's state: it was reached at t or before
                s -= int(back[t, b, s]) if t else 0
            self.frames[take] = frames

    def words(self, ids):
        """[(first piece, last piece)] of each word of a take."""
        out = []
        for i, piece in enumerate(ids):
            if not out or self.starts_word[piece]:
                out.append([i, i])
            else:
                out[-1][1] = i
        return out

    def aligned_words(self, take, ids):
        """(frame of each piece, (first piece, last piece) of each word) of a take with an alignment and
        at least two words, else None."""
        frames = self.frames.get(take)
        if frames is None:
            return None
        words = self.words(ids.tolist())
        return (frames, words) if len(words) >= 2 else None

    def cut(self, take, mel, ids, rng):
        """A cut of the take before the end of a word after the first: (log-mel frames, piece ids), or None
        when the take has no alignment or fewer than two words."""
        if (aligned := self.aligned_words(take, ids)) is None:
            return None
        frames, words = aligned
        w = rng.randint(1, len(words) - 1)
        first, last = words[w]
        # After the word before has ended (its last piece), up to this word's last piece: the word is
        # not heard at all, or only its start.
        at = rng.randint(frames[words[w - 1][1]] + 1, max(frames[words[w - 1][1]] + 1, frames[last]))
        at = at * SUBSAMPLING + rng.randint(0, SUBSAMPLING - 1)
        if at < 2 * SUBSAMPLING or at >= mel.shape[1]:
            return None
        # Normalised again over what is left, as the front end normalises the audio it is given (the
        # stored frames were normalised over the whole take).
        return normalised(mel[None, :, :at], torch.tensor([at]))[0], ids[:first]

    def lead_cut(self, take, mel, ids, rng):
        """A cut of the take after the first piece of a word and before the next word: (log-mel frames,
        piece ids, the text starting at the next word), or None when the take has no alignment or fewer
        than two words. A piece's frame is where the CTC head is sure of it, after its sound begins, so
        the cut keeps three frames before the next word's."""
        if (aligned := self.aligned_words(take, ids)) is None:
            return None
        frames, words = aligned
        w = rng.randint(1, len(words) - 1)
        low, high = frames[words[w - 1][0]] + 1, frames[words[w][0]] - 3
        if high < low:
            return None
        at = rng.randint(low, high) * SUBSAMPLING + rng.randint(0, SUBSAMPLING - 1)
        if at >= mel.shape[1] - 2 * SUBSAMPLING:
            return None
        return normalised(mel[None, :, at:], torch.tensor([mel.shape[1] - at]))[0], ids[words[w][0]:]


def joined(mels, targets):
    """Takes spoken one after another as one take: the frames end to end, normalised again over the
    whole (the stored frames were normalised take by take), and the texts one after another."""
    mel = torch.cat(mels, 1)
    return normalised(mel[None], torch.tensor([mel.shape[1]]))[0], torch.cat(targets)


def lead_trimmed(mel, rng):
    """The take from at most two frames before its speech starts (log-mel frames), or None when it
    starts on its speech already. The speech starts at the first frame whose mean level rises a fifth
    of the way from the silence (every take begins with at least 50 ms of it) to the loudest frame."""
    level = mel.mean(0)
    quiet, loud = float(level[:5].median()), float(level.max())
    above = torch.nonzero(level > quiet + 0.2 * (loud - quiet))
    if not len(above):
        return None
    at = int(above[0]) - rng.randint(0, 2)
    if at < 3:
        return None
    return normalised(mel[None, :, at:], torch.tensor([mel.shape[1] - at]))[0]
