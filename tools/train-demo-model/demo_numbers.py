"""Numbers and times spelled out as a speaker says them ("3:30" -> "three thirty", "1,200" ->
"twelve hundred", "42" -> "forty two"), so the text a voice reads and the text the model learns agree."""

import re

ONES = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve",
        "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"]
TENS = ["", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"]
ORDINALS = {"one": "first", "two": "second", "three": "third", "five": "fifth", "eight": "eighth", "nine": "ninth",
            "twelve": "twelfth"}


def number_words(n):
    if n < 20:
        return ONES[n]
    if n < 100:
        return TENS[n // 10] + ("" if n % 10 == 0 else " " + ONES[n % 10])
    if n < 1000:
        rest = n % 100
        return ONES[n // 100] + " hundred" + ("" if rest == 0 else " and " + number_words(rest))
    if n < 1_000_000:
        rest = n % 1000
        return number_words(n // 1000) + " thousand" + ("" if rest == 0 else (" and " if rest < 100 else " ") +
                                                         number_words(rest))
    return None


def year_words(n):
    if n % 100 == 0:
        return number_words(n // 100) + " hundred"
    if 2000 <= n < 2010:
        return number_words(n)
    return number_words(n // 100) + " " + (("oh " + ONES[n % 100]) if n % 100 < 10 else number_words(n % 100))


def ordinal_words(n):
    words = number_words(n).split()
    last = words[-1]
    if last in ORDINALS:
        words[-1] = ORDINALS[last]
    elif last.endswith("y"):
        words[-1] = last[:-1] + "ieth"
    else:
        words[-1] = last + "th"
    return " ".join(words)


def time_words(hours, minutes):
    if minutes == 0:
        return number_words(hours) + " o'clock"
    if minutes < 10:
        return number_words(hours) + " oh " + ONES[minutes]
    return number_words(hours) + " " + number_words(minutes)


def _number(match):
    text = match.group(0).replace(",", "")
    n = int(text)
    if len(text) == 4 and 1100 <= n <= 2099:
        return year_words(n)
    words = number_words(n)
    return words if words else match.group(0)


def spell_numbers(text):
    text = re.sub(r"\b(\d{1,2}):(\d\d)\b", lambda m: time_words(int(m.group(1)), int(m.group(2))), text)
    text = re.sub(r"\b(\d+)(st|nd|rd|th)\b", lambda m: ordinal_words(int(m.group(1))), text)
    text = re.sub(r"\b\d{1,3}(?:,\d{3})+\b|\b\d+\b", _number, text)
    return text
