"""Dictation-like sentences written for the demonstration recogniser: messages, notes, reminders,
times, dates, numbers and names. Each template's slots are filled from the lists below with a
seeded generator, so the same seed gives the same sentences."""

from demo_numbers import number_words, ordinal_words, time_words

NAMES = ["anna", "ben", "carol", "david", "emma", "frank", "grace", "henry", "isabel", "jack", "kate", "liam",
         "maria", "nick", "olivia", "peter", "rachel", "sam", "sarah", "tom", "lucy", "james", "mike", "laura",
         "paul", "susan", "mark", "alice", "john", "helen", "chris", "julia", "daniel", "sophie", "robert", "amy",
         "george", "lisa", "steve", "karen", "joe", "mary", "adam", "claire", "matt", "jane", "tim", "nora"]
PLACES = ["the office", "the station", "the airport", "the bank", "the school", "the library", "the hospital",
          "the shop", "the park", "the gym", "the hotel", "the restaurant", "the market", "home", "work",
          "the garage", "the post office", "the museum", "the city centre", "the beach", "the cafe"]
DAYS = ["monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "today", "tomorrow",
        "tonight", "this morning", "this afternoon", "this evening", "next week", "next month", "the weekend"]
MONTHS = ["january", "february", "march", "april", "may", "june", "july", "august", "september", "october",
          "november", "december"]
THINGS = ["the report", "the invoice", "the tickets", "the keys", "the car", "the slides", "the contract",
          "the photos", "the notes", "the letter", "the package", "the book", "the budget", "the plan",
          "the list", "the files", "the bill", "the form", "the document", "the presentation", "the schedule",
          "the receipts", "the menu", "the address", "the password", "the phone", "the laptop", "the bags"]
FOODS = ["milk", "bread", "eggs", "butter", "cheese", "apples", "rice", "coffee", "tea", "sugar", "pasta",
         "tomatoes", "onions", "potatoes", "chicken", "fish", "orange juice", "bananas", "water", "soup"]
ACTIONS = ["call", "email", "meet", "text", "visit", "thank", "ask", "tell", "remind", "help", "pay", "invite"]
TASKS = ["pick up the kids", "water the plants", "buy some milk", "book a table", "renew my passport",
         "clean the kitchen", "walk the dog", "fix the door", "check the mail", "pay the rent", "charge my phone",
         "take out the trash", "feed the cat", "print the tickets", "wash the car", "call the doctor",
         "cancel the meeting", "finish the report", "send the photos", "back up my files", "lock the door"]
FEELINGS = ["great", "fine", "tired", "busy", "happy", "sorry", "late", "ready", "sick", "lucky", "glad"]
UNITS = ["minutes", "hours", "days", "weeks", "dollars", "pounds", "miles", "people", "pages", "times", "years"]

TEMPLATES = [
    "remind me to {task} at {time}", "remind me to {task} {day}", "don't forget to {task}",
    "i need to {task} before {time}", "can you {action} {name} {day}", "please {action} {name} about {thing}",
    "send {thing} to {name}", "send {thing} to {place} by {time}", "i'll be at {place} at {time}",
    "i'm on my way to {place}", "i will be there in {small} {unit}", "the meeting is on {day} at {time}",
    "let's meet at {place} at {time}", "{name} will call you back {day}", "tell {name} i'm running late",
    "we need {food} and {food}", "buy {food} {food} and {food}", "add {food} to the shopping list",
    "it costs {number} dollars", "i paid {number} dollars for {thing}", "there were {number} people at {place}",
    "the train leaves at {time}", "my flight is at {time} on {day}", "the party starts at {time}",
    "call me when you get to {place}", "i left {thing} at {place}", "did you get {thing}",
    "thanks for {thing} {name}", "hi {name} how are you", "hello {name} i hope you are well",
    "good morning {name}", "see you {day}", "i feel {feeling} {day}", "i'm {feeling} thanks for asking",
    "{name} and {name} are coming {day}", "the appointment is on {month} the {ordinal}",
    "my birthday is on the {ordinal} of {month}", "she was born in {year}", "we moved here in {year}",
    "it takes about {small} {unit}", "wait for {small} {unit}", "the room is on the {ordinal} floor",
    "my number is {digits}", "the code is {digits}", "turn left after {small} miles",
    "note to self {task}", "new note {task} and {task}", "the store closes at {time}",
    "can we move the call to {time}", "i can't make it {day}", "are you free {day}",
    "what time is it", "set an alarm for {time}", "it's {time} now", "the weather is nice {day}",
    "i'll send {thing} {day}", "{name} has {thing}", "where did you put {thing}",
    "could you bring {thing} to {place}", "meet me outside {place}", "we have {number} {unit} left",
    "the total comes to {number} dollars and {cents} cents", "i ran {small} miles this morning",
]


def vocabulary():
    """Words the templates use that the system dictionary may not list as lower-case words."""
    words = set()
    for group in (NAMES, PLACES, DAYS, MONTHS, THINGS, FOODS, ACTIONS, TASKS, FEELINGS, UNITS, TEMPLATES):
        for item in group:
            for w in item.replace("{", " ").replace("}", " ").split():
                words.add(w)
    return words | {"o'clock", "oh"}


def fill(template, rng):
    out, rest = [], template
    while "{" in rest:
        head, rest = rest.split("{", 1)
        slot, rest = rest.split("}", 1)
        out.append(head)
        if slot == "time":
            hours, minutes = rng.randint(1, 12), rng.choice([0, 0, 5, 10, 15, 20, 30, 30, 40, 45, 50, rng.randint(1, 59)])
            value = time_words(hours, minutes)
            if rng.random() < 0.4:
                value += " " + rng.choice(["in the morning", "in the afternoon", "in the evening", "tonight"])
        elif slot == "number":
            value = number_words(rng.choice([rng.randint(2, 20), rng.randint(20, 100), rng.randint(100, 999),
                                             rng.randint(1000, 20000)]))
        elif slot == "small":
            value = number_words(rng.randint(2, 30))
        elif slot == "cents":
            value = number_words(rng.randint(1, 99))
        elif slot == "ordinal":
            value = ordinal_words(rng.randint(1, 31))
        elif slot == "year":
            from demo_numbers import year_words
            value = year_words(rng.randint(1950, 2025))
        elif slot == "digits":
            value = " ".join(number_words(rng.randint(0, 9)) for _ in range(rng.randint(4, 7)))
        else:
            value = rng.choice({"name": NAMES, "place": PLACES, "day": DAYS, "month": MONTHS, "thing": THINGS,
                                "food": FOODS, "action": ACTIONS, "task": TASKS, "feeling": FEELINGS,
                                "unit": UNITS}[slot])
        out.append(value)
    out.append(rest)
    return "".join(out)


def sentences(rng, count):
    return [fill(rng.choice(TEMPLATES), rng) for _ in range(count)]
