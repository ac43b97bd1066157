"""Training text for the demonstration recogniser: natural English sentences, written the way the
recogniser writes them (lower-case words, numbers spelled out, apostrophes kept, no punctuation).

Sources, all shipped by Debian packages or written here:
- WordNet's example sentences (wordnet-base: the quoted examples in the glosses, and sents.vrb);
- fortune cookies (fortunes, fortunes-min), split into sentences;
- the plain-text documentation under /usr/share/doc (README and similar), split into sentences;
- dictation-like sentences made from the templates in demo_phrases.py: messages, notes, times,
  dates, numbers, names.

A sentence is kept when every word is in the system dictionary (wamerican) or in the templates'
own word lists, so misspellings, code and identifiers stay out. The held-out test sentences
(test_sentences.txt beside this file) and any sentence that contains one are never used.
Everything is sorted and seeded: the same packages give the same text.
"""

import glob
import gzip
import os
import random
import re
from collections import Counter

import demo_phrases
from demo_numbers import spell_numbers

HERE = os.path.dirname(os.path.abspath(__file__))
DICTIONARY = "/usr/share/dict/american-english"
WORDNET = "/usr/share/wordnet"
TEST_SENTENCES = os.path.join(HERE, "test_sentences.txt")
MIN_WORDS, MAX_WORDS = 2, 16

_WORD = re.compile(r"[a-z]+(?:'[a-z]+)?")


def dictionary_words():
    words = set()
    with open(DICTIONARY, encoding="utf-8") as f:
        for line in f:
            w = line.strip()
            if w.isascii() and w:
                words.add(w.lower())
    return words | demo_phrases.vocabulary()


def normalise(text):
    """The recogniser's way of writing a sentence, or None when it holds something it cannot say."""
    text = text.replace("\u2019", "'").replace("`", "'")
    text = spell_numbers(text)
    if re.search(r"[0-9@#$%^&*_=<>{}\[\]|\\/~+]", text):
        return None
    text = text.lower().replace("-", " ")
    text = re.sub(r"[\"(),.;:!?]", " ", text)
    words = text.split()
    if not words or any(not _WORD.fullmatch(w) for w in words):
        return None
    return " ".join(words)


def split_sentences(text):
    text = re.sub(r"\s+", " ", text)
    return [s.strip() for s in re.split(r"(?<=[.!?])\s+(?=[A-Z\"])", text) if s.strip()]


def wordnet_examples():
    out = []
    for path in sorted(glob.glob("/usr/share/wordnet/data.*")):
        with open(path, encoding="latin-1") as f:
            for line in f:
                if line.startswith("  ") or "|" not in line:
                    continue
                out.extend(re.findall(r'"([^"]{8,200})"', line.split("|", 1)[1]))
    path = "/usr/share/wordnet/sents.vrb"
    if os.path.exists(path):
        with open(path, encoding="latin-1") as f:
            for line in f:
                parts = line.strip().split(" ", 1)
                if len(parts) == 2 and "%s" not in parts[1]:
                    out.append(parts[1])
    return out


def fortunes():
    out = []
    for path in sorted(glob.glob("/usr/share/games/fortunes/*")):
        if os.path.splitext(path)[1] in (".dat", ".u8") or os.path.isdir(path):
            continue
        with open(path, encoding="latin-1") as f:
            for cookie in f.read().split("\n%\n"):
                if "\t" in cookie or "  " in cookie.strip():  # verse, tables and dialogue layouts
                    continue
                out.extend(split_sentences(cookie))
    return out


def documentation(limit_bytes=200_000):
    out = []
    for path in sorted(glob.glob("/usr/share/doc/*/README*") + glob.glob("/usr/share/doc/*/*.txt*")):
        try:
            opener = gzip.open if path.endswith(".gz") else open
            with opener(path, "rt", encoding="utf-8", errors="replace") as f:
                text = f.read(limit_bytes)
        except OSError:
            continue
        for paragraph in text.split("\n\n"):
            if paragraph.startswith((" ", "\t")):  # code and examples
                continue
            out.extend(split_sentences(paragraph))
    return out


def test_sentences():
    with open(TEST_SENTENCES, encoding="utf-8") as f:
        return [normalise(line) for line in f if line.strip() and not line.startswith("#")]


def corpus(seed=58, written=60000):
    """(training sentences, test sentences): the training ones deduplicated and shuffled."""
    known = dictionary_words()
    tests = test_sentences()
    banned = [" " + t + " " for t in tests]
    rng = random.Random(seed)
    found = {}
    sources = [("wordnet", wordnet_examples()), ("fortunes", fortunes()), ("documentation", documentation()),
               ("written", demo_phrases.sentences(random.Random(seed), written))]
    for name, raw in sources:
        kept = 0
        for text in raw:
            s = normalise(text)
            if s is None or s in found:
                continue
            words = s.split()
            if not MIN_WORDS <= len(words) <= MAX_WORDS or any(w not in known for w in words):
                continue
            padded = " " + s + " "
            if any(b in padded for b in banned):
                continue
            found[s] = name
            kept += 1
        print(f"{name}: {kept} sentences", flush=True)
    sentences = sorted(found)
    rng.shuffle(sentences)
    return sentences, tests


def common_words(top=3000):
    """The `top` most frequent single-word lemmas of English by WordNet's sense-tagged counts
    (cntlist.rev, counted over the Brown corpus), most frequent first."""
    counts = {}
    with open(os.path.join(WORDNET, "cntlist.rev"), encoding="latin-1") as f:
        for line in f:
            key, _, count = line.split()
            lemma = key.split("%", 1)[0]
            if lemma.isalpha():
                counts[lemma] = counts.get(lemma, 0) + int(count)
    return sorted(counts, key=lambda w: (-counts[w], w))[:top]


def lemma_of_forms(lemmas):
    """{word form: lemma} for the given lemmas: the regular inflections and WordNet's irregular ones."""
    wanted = set(lemmas)
    forms = {}
    for lemma in lemmas:
        for suffix in ("", "s", "es", "d", "ed", "ing", "'s"):
            forms.setdefault(lemma + suffix, lemma)
    for part in ("noun", "verb", "adj", "adv"):
        with open(os.path.join(WORDNET, f"{part}.exc"), encoding="latin-1") as f:
            for line in f:
                form, *bases = line.split()
                for base in bases:
                    if base in wanted:
                        forms.setdefault(form, base)
    return forms


def under_heard(sentences, top=3000, least=40):
    """The sentences holding a word of one of the `top` common lemmas that the whole text has, in all
    its forms, fewer than `least` times. The template sentences repeat a small vocabulary, so common
    words such as "decide" or "spend" would otherwise be heard only a dozen times in a set."""
    forms = lemma_of_forms(common_words(top))
    heard = Counter(forms[w] for s in sentences for w in s.split() if w in forms)
    rare = {w for w, lemma in forms.items() if heard[lemma] < least}
    return [s for s in sentences if any(w in rare for w in s.split())]
