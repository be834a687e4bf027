/*
 * Feeds the same random bytes to a pane that works in batches and to a per-byte reference, and
 * demands equal text after each byte. Every seed sets up two such pairs from random typed text,
 * one showing decimal entries, the other hex entries or characters. As the stream runs, the
 * display mode, the window, batch ends and clears change at random, so they meet in many different
 * orders.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

#include "BatchedPane.h"
#include "PaneReference.h"

namespace {

using namespace std::string_literals;

bool OneIn(std::mt19937& rng, int n) {
    return std::uniform_int_distribution<int>(1, n)(rng) == 1;
}

template <typename T, size_t N>
T PickFrom(std::mt19937& rng, const T (&choices)[N]) {
    // The distribution includes both of its ends, hence N - 1.
    return choices[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

// Small sizes make the window cut often; large ones and the sizes that make no window leave the
// cut to the cap.
PaneWindow RandomWindow(std::mt19937& rng) {
    // INT_MAX in both lists lets the sum of the two sizes pass the range of int32_t.
    static const int32_t kBufSizes[] = {INT_MIN, -1, 0, 1, 2, 3, 8, 16, 1000, INT_MAX};
    static const int32_t kGroupSizes[] = {INT_MIN, -1, 0, 1, 2, 5, 8, 1000, INT_MAX};
    return {OneIn(rng, 2), PickFrom(rng, kBufSizes), PickFrom(rng, kGroupSizes)};
}

// Line breaks, zero bytes and code page 1251 letters are what the rules treat apart.
uint8_t RandomByte(std::mt19937& rng) {
    // 13 stands twice, so carriage returns turn up more often than the other special bytes.
    static const uint8_t kSpecial[] = {0, 10, 13, 13, 0xFF};
    if (OneIn(rng, 3))
        return PickFrom(rng, kSpecial);
    return static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng));
}

// What the engineer may have typed: short or close to the cap, with any kind of line break.
std::u16string RandomTypedText(std::mt19937& rng) {
    static const char16_t kCharacters[] = {u'a', u'7', u' ', u'\r', u'\n', u'\u044F', u'\0'};
    static const size_t kLengths[] = {0, 3, 40, 2500, 4990, 5100};
    std::u16string text(PickFrom(rng, kLengths), u'a');
    for (char16_t& ch : text)
        ch = OneIn(rng, 400) ? u'\0' : PickFrom(rng, kCharacters);
    return text;
}

// Each model starts from the same text as its reference, since typed text counts towards the cuts
// too.
struct Panes {
    explicit Panes(const std::u16string& decimal, const std::u16string& lower)
        : decimalModel(decimal),
          lowerModel(lower),
          decimalReference(decimal),
          lowerReference(lower) {}

    BatchedPane decimalModel, lowerModel;
    PaneReference decimalReference, lowerReference;
};

// AppendCharacter takes no window, so the lower pane is given one only in hex mode.
void ShowByte(Panes& panes, uint8_t value, bool asciiMode, const PaneWindow& window) {
    panes.decimalModel.AppendDecimal(value, window);
    panes.decimalReference.AppendDecimal(value, window);
    if (asciiMode) {
        panes.lowerModel.AppendCharacter(value);
        panes.lowerReference.AppendCharacter(value);
    } else {
        panes.lowerModel.AppendHex(value, window);
        panes.lowerReference.AppendHex(value, window);
    }
}

TEST(PaneEquivalence, ModelMatchesPerByteDisplayOnRandomStreams) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 rng(seed);
        Panes panes(RandomTypedText(rng), RandomTypedText(rng));
        bool asciiMode = OneIn(rng, 2);
        PaneWindow window = RandomWindow(rng);
        for (int step = 0; step < 3000; ++step) {
            if (OneIn(rng, 50))
                asciiMode = !asciiMode;
            if (OneIn(rng, 600))
                window = RandomWindow(rng);
            if (OneIn(rng, 40)) {
                // Only the models have batches. Ending one must not change the text, so the
                // references need no matching call.
                panes.decimalModel.EndBatch();
                panes.lowerModel.EndBatch();
            }
            if (OneIn(rng, 1000)) {
                panes.decimalModel.Clear();
                panes.decimalReference.Clear();
                panes.lowerModel.Clear();
                panes.lowerReference.Clear();
            }
            ShowByte(panes, RandomByte(rng), asciiMode, window);
            // The assertion is fatal, so the seed and step reported are those of the first
            // difference.
            ASSERT_EQ(panes.decimalModel.Text(), panes.decimalReference.Text())
                << "seed " << seed << " step " << step;
            ASSERT_EQ(panes.lowerModel.Text(), panes.lowerReference.Text())
                << "seed " << seed << " step " << step;
        }
    }
}

}  // namespace
