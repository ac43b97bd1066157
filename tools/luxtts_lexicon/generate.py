#!/usr/bin/env python3
"""Builds the LuxTTS English pronunciation data from Debian's CMU dictionary (festlex-cmu).

Writes two files into the output folder:
  luxtts_en_us_lexicon.tsv.zz  raw DEFLATE of "word<TAB>mid" lines, sorted, one per word
  luxtts_en_us_g2p_aux.json    phrases, homographs (noun/verb forms the dictionary tags),
                               trigger-word sets and letter names

The dictionary's ARPAbet-style phones are written in IPA; the vowel of a syllable with primary
stress is preceded by "ˈ", that of one with secondary stress by "ˌ" ("kˈæt", as the front end's
own strings and letter names have it). Run: generate.py [--dict FILE] OUT_DIR
"""

import json
import re
import sys
import zlib

DEFAULT_DICT = "/usr/share/festival/dicts/cmu/cmudict-0.4.out"
# Contractions ("didn't", "it's"), which the Festival copy lacks, come from pocketsphinx-en-us's copy
# of the same dictionary; it has no stress marks, so the first syllable takes the primary stress.
CONTRACTIONS_DICT = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict"

VOWELS = {
    "aa": "ɑː", "ae": "æ", "ah": "ʌ", "ao": "ɔː", "aw": "aʊ", "ax": "ə", "ay": "aɪ", "eh": "ɛ",
    "er": "ɜː", "ey": "eɪ", "ih": "ɪ", "iy": "iː", "ow": "oʊ", "oy": "ɔɪ", "uh": "ʊ", "uw": "uː",
}
CONSONANTS = {
    "b": "b", "ch": "tʃ", "d": "d", "dh": "ð", "f": "f", "g": "ɡ", "hh": "h", "jh": "dʒ", "k": "k",
    "l": "l", "m": "m", "n": "n", "ng": "ŋ", "p": "p", "r": "ɹ", "s": "s", "sh": "ʃ", "t": "t",
    "th": "θ", "v": "v", "w": "w", "y": "j", "z": "z", "zh": "ʒ",
}

LINE = re.compile(r'^\("((?:[^"\\]|\\.)*)" (\S+) \((.*)\)\)$')
SYLLABLE = re.compile(r"\(\(([a-z ]+)\) ([0-9])\)")

# Context words of the homograph rules: what usually precedes a verb, a noun or a past form.
FLAG_SETS = {
    "verbf": ["to", "will", "would", "can", "could", "should", "shall", "may", "might", "must", "do", "does",
              "did", "i", "we", "you", "they", "please", "let's"],
    "verbsf": ["he", "she", "it", "who", "that", "which"],
    "nounf": ["the", "a", "an", "my", "your", "his", "her", "its", "our", "their", "this", "these", "those",
              "every", "each", "some", "any", "no"],
    "pastf": ["had", "has", "have", "was", "were", "been", "is", "are", "be"],
    "verbextend": ["not", "never", "also", "always", "just", "really", "often", "still", "then", "soon"],
    "pause": ["and", "but", "or", "because", "so", "although", "though", "while", "unless"],
    "brk": [],
    "allcaps": ["ok", "nasa", "nato", "unicef", "laser", "radar", "scuba", "aids", "covid"],
    "abbrev": [],
}


# Forms the dictionary does not tell apart: the present and past of "read" and "lead".
EXTRA_HOMOGRAPHS = {
    "read": {"verb": "ɹˈiːd", "past": "ɹˈɛd"},
    "lead": {"verb": "lˈiːd", "noun": "lˈɛd"},
}

VOWEL_PHONES = set(VOWELS)


def ipa(syllables):
    out = []
    for phones, stress in syllables:
        mark = {"1": "ˈ", "2": "ˌ"}.get(stress, "")
        text, marked = "", not mark
        for phone in phones.split():
            if phone == "er" and stress == "0":
                sound = "ɚ"
            elif phone == "ax" and stress != "0":
                sound = "ʌ"
            else:
                sound = VOWELS.get(phone) or CONSONANTS[phone]
            if not marked and phone in VOWEL_PHONES:
                text += mark
                marked = True
            text += sound
        out.append(text if marked else mark + text)
    return "".join(out)


def read_dictionary(path):
    entries = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            m = LINE.match(line.strip())
            if not m:
                continue
            word, pos, body = m.group(1), m.group(2), m.group(3)
            syllables = SYLLABLE.findall(body)
            if not syllables:
                continue
            entries.setdefault(word.lower(), []).append((pos, ipa(syllables)))
    return entries


def read_contractions(path):
    out = {}
    try:
        f = open(path, encoding="utf-8")
    except OSError:
        return out
    with f:
        for line in f:
            parts = line.split()
            if len(parts) < 2 or "'" not in parts[0] or "(" in parts[0] or parts[0].startswith("'"):
                continue
            text, stressed = "", False
            for phone in (p.lower() for p in parts[1:]):
                if phone in VOWELS:
                    if not stressed:
                        text += "ˈ" + {"ah": "ʌ", "er": "ɜː"}.get(phone, VOWELS[phone])
                        stressed = True
                    else:
                        text += {"ah": "ə", "er": "ɚ"}.get(phone, VOWELS[phone])
                else:
                    text += CONSONANTS[phone]
            out.setdefault(parts[0].lower(), text if stressed else "ˈ" + text)
    return out


def build(path, contractions_path=CONTRACTIONS_DICT):
    entries = read_dictionary(path)
    lexicon = {}
    homographs = {}
    for word, forms in entries.items():
        by_pos = {}
        for pos, pron in forms:
            by_pos.setdefault(pos, pron)
        lexicon[word] = forms[0][1]
        if "n" in by_pos and "v" in by_pos and by_pos["n"] != by_pos["v"]:
            homographs[word] = {"noun": by_pos["n"], "verb": by_pos["v"]}
            lexicon[word] = by_pos["n"]
    for word, pron in read_contractions(contractions_path).items():
        lexicon.setdefault(word, pron)
    for word, forms in EXTRA_HOMOGRAPHS.items():
        homographs[word] = dict(forms)
        lexicon[word] = forms["verb"]
    letters = {}
    for letter in "abcdefghijklmnopqrstuvwxyz":
        forms = entries.get(letter, [])
        named = [p for pos, p in forms if pos == "n"]
        if named or forms:
            letters[letter] = (named or [forms[0][1]])[0]
    lines = "".join(f"{word}\t{lexicon[word]}\n" for word in sorted(lexicon))
    aux = {
        "phrases": {},
        "homographs": {w: homographs[w] for w in sorted(homographs)},
        "flag_sets": FLAG_SETS,
        "letters": letters,
    }
    return lines, json.dumps(aux, ensure_ascii=False, indent=1, sort_keys=True) + "\n"


def deflate_raw(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15, 9)
    return c.compress(data) + c.flush()


def main(argv):
    path = DEFAULT_DICT
    args = argv[1:]
    if len(args) >= 2 and args[0] == "--dict":
        path, args = args[1], args[2:]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    lines, aux = build(path)
    with open(f"{args[0]}/luxtts_en_us_lexicon.tsv.zz", "wb") as f:
        f.write(deflate_raw(lines.encode("utf-8")))
    with open(f"{args[0]}/luxtts_en_us_g2p_aux.json", "w", encoding="utf-8") as f:
        f.write(aux)
    print(f"{lines.count(chr(10))} words, {aux.count('noun')} homographs", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
