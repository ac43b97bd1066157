#include "app/Text/Structure.hpp"

#include <gtest/gtest.h>

namespace wendlow {
namespace {

struct Case {
    const char* input;
    const char* expected;
};

void expectAll(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(Structure::commands(c.input), c.expected) << "input: " << c.input;
}

TEST(StructureCommands, LineAndParagraphCommands) {
    expectAll({
        {"Dear Sam, new paragraph, thanks for the notes", "Dear Sam\n\nthanks for the notes"},
        {"Start a new line here", "Start a new line here"},
        {"the next line is long", "the next line is long"},
        {"first part new line second part", "first part\nsecond part"},
    });
}

TEST(StructureCommands, Bullets) {
    expectAll({
        {"bullet point eggs bullet point milk", "- Eggs\n- Milk"},
        {"We need bullet point eggs, milk and bread", "We need:\n- Eggs\n- Milk\n- Bread"},
        {"We need bullet point eggs and milk", "We need:\n- Eggs\n- Milk"},  // two items are a series too
        {"That's the plan. Bullet point call Anna", "That's the plan:\n- Call Anna"},
        {"we went through it bullet point by point", "we went through it bullet point by point"},
        // One bullet without a series opens an item at the start or after a sentence.
        {"bullet point call Anna", "- call Anna"},
        {"Great! Bullet point call Anna", "Great!\n- Call Anna"},
        {"Done? Bullet point call Anna", "Done?\n- Call Anna"},
        {"we will bullet point call Anna", "we will bullet point call Anna"},
    });
}

TEST(StructureCommands, NumberedItemsAndOrdinals) {
    expectAll({
        {"Step one buy milk, step two pay", "1. Buy milk\n2. Pay"},
        {"step two buy milk, step five pay", "1. Buy milk\n2. Pay"},
        {"step one buy milk, step 2 pay", "1. Buy milk\n2. Pay"},
        {"one point five, two point five", "one point five, two point five"},
        {"First we plan. Second we build. Third we ship.", "1. We plan\n2. We build\n3. We ship"},
        // Three ordinals that open sentences are numbered in the order spoken, whatever their words.
        {"Second we plan. First we build. Third we ship.", "1. We plan\n2. We build\n3. We ship"},
        // Items of six words are still short; one of seven keeps every full stop.
        {"First we plan the big new trip. Second we build. Third we ship.",
         "1. We plan the big new trip\n2. We build\n3. We ship"},
        {"First we plan the big new trip today. Second we build. Third we ship.",
         "1. We plan the big new trip today.\n2. We build.\n3. We ship."},
        {"There are two things: first the budget and second the date",
         "There are two things:\n1. The budget\n2. The date"},
        {"first the budget and second the date", "first the budget and second the date"},
        {"for the first time we won", "for the first time we won"},
        // A question mark inside a quote closing an item is a sentence mark before its end too.
        {"First we plan. Second we ask \"why?\" Third we ship.", "1. We plan.\n2. We ask \"why?\"\n3. We ship."},
        // Every ordinal needs its item, the first one too.
        {"first, second the budget, third the date", "first, second the budget, third the date"},
        // Once bullets are made, ordinals stay words.
        {"bullet point eggs bullet point milk. First we plan. Second we build. Third we ship.",
         "- Eggs\n- Milk\n\nFirst we plan. Second we build. Third we ship."},
        {"bullet point eggs bullet point milk, first a, second b, third c", "- Eggs\n- Milk, first a, second b, third c"},
    });
}

// "point", "number", "step" and "item" before a number word are a list command only in a
// list's own shape: not after a determiner, with numbers that rise, each with an item.
TEST(StructureCommands, NumberedItemsNeedTheShapeOfAList) {
    expectAll({
        {"at this point two people left and at that point three more came",
         "at this point two people left and at that point three more came"},
        {"the number one rule and the number two rule", "the number one rule and the number two rule"},
        {"item three is late and item one is early", "item three is late and item one is early"},
        {"point one eggs point two milk", "1. Eggs\n2. Milk"},
    });
}

TEST(StructureCommands, AnOrdinalRunRestartsAtANewFirst) {
    EXPECT_EQ(Structure::commands("first a, second b, first c, second d, third e"),
              "first a, second b:\n1. C\n2. D\n3. E");
}

TEST(StructureCommands, AnnouncedLists) {
    expectAll({
        {"Things to buy: eggs, milk, bread.", "Things to buy:\n- Eggs\n- Milk\n- Bread"},
        {"I need three things, milk, eggs and bread. See you.",
         "I need three things:\n- Milk\n- Eggs\n- Bread\n\nSee you."},
        {"I like apples, pears and plums", "I like apples, pears and plums"},
        // A colon announces a list without a list word; a list word announces one after a comma.
        {"We invited: Anna, Ben and Carl.", "We invited:\n- Anna\n- Ben\n- Carl"},
        {"My shopping list, eggs, milk and bread.", "My shopping list:\n- Eggs\n- Milk\n- Bread"},
        {"Shopping list: apples and pears", "Shopping list: apples and pears"},
        {"I need two things, milk and eggs.", "I need two things:\n- Milk\n- Eggs"},
        {"Groceries, eggs, milk and bread.", "Groceries:\n- Eggs\n- Milk\n- Bread"},  // the cue opens the text
        {"Things to buy: eggs, milk, and bread.", "Things to buy:\n- Eggs\n- Milk\n- Bread"},
        {"Things to buy: eggs, the big red tea box, milk.", "Things to buy:\n- Eggs\n- The big red tea box\n- Milk"},
        // A lead of twelve words still announces a list; one of thirteen does not.
        {"My shopping list for the trip to the lake this coming weekend, eggs, milk and bread.",
         "My shopping list for the trip to the lake this coming weekend:\n- Eggs\n- Milk\n- Bread"},
        {"My long shopping list for the trip to the lake this coming weekend, eggs, milk and bread.",
         "My long shopping list for the trip to the lake this coming weekend, eggs, milk and bread."},
        {"Shopping list: eggs, buy the big red box of tea, milk", "Shopping list: eggs, buy the big red box of tea, milk"},
    });
}

TEST(StructureCommands, Tidy) {
    expectAll({
        // The last item's trailing sentence goes on its own paragraph when the part is short.
        {"bullet point eggs bullet point Call Bob. Then we are done.", "- Eggs\n- Call Bob\n\nThen we are done."},
        {"Here is the plan. bullet point eggs bullet point milk", "Here is the plan:\n- Eggs\n- Milk"},
        {"Any questions? bullet point eggs bullet point milk", "Any questions?\n- Eggs\n- Milk"},
        {"Hi team, bullet point eggs bullet point milk", "Hi team:\n- Eggs\n- Milk"},
        {"Great! bullet point eggs bullet point milk", "Great!\n- Eggs\n- Milk"},
        {"one two three four five six seven eight nine ten eleven. bullet point eggs bullet point milk",
         "one two three four five six seven eight nine ten eleven.\n- Eggs\n- Milk"},
        // Ten words are still a lead-in.
        {"one two three four five six seven eight nine ten. bullet point eggs bullet point milk",
         "one two three four five six seven eight nine ten:\n- Eggs\n- Milk"},
        {"\n\n  hello  \n\n\n\nworld", "  hello\n\nworld"},
    });
}

}  // namespace
}  // namespace wendlow
