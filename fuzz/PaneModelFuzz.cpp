// The pane model against the byte-by-byte reference: any starting text (typed by the engineer,
// line breaks and zero characters included), any display settings the settings file can hold, any
// mix of modes, clears and batch boundaries give exactly the text that byte-by-byte display gives.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "BatchedPane.h"
#include "PaneReference.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

constexpr char16_t kTypedAlphabet[] = {u'a', u' ', u'\r', u'\n', u'\0', u'\x42f', u'7'};

// A short typed text, or a long one that brings the pane close to its cap of 5000 characters.
std::u16string ConsumeTyped(FuzzedDataProvider& input) {
    const bool nearCap = input.ConsumeBool();
    std::u16string text(input.ConsumeIntegralInRange<size_t>(0, 40), u' ');
    for (char16_t& c : text)
        c = input.PickValueInArray(kTypedAlphabet);
    if (nearCap)
        text.insert(0, input.ConsumeIntegralInRange<size_t>(4900, 5000), u'x');
    return text;
}

// Small sizes make the window cut often; the extremes are what a hand-edited file may hold.
int32_t ConsumeSize(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 7)) {
        case 0:
            return INT32_MAX;
        case 1:
            return INT32_MIN;
        case 2:
            return input.ConsumeIntegralInRange(-3, 0);
        default:
            return input.ConsumeIntegralInRange(1, 40);
    }
}

PaneWindow ConsumeWindow(FuzzedDataProvider& input) {
    return PaneWindow{input.ConsumeBool(), ConsumeSize(input), ConsumeSize(input)};
}

enum class Step { Decimal, Hex, Character, Clear, NewBatch, NewSettings, Typed, kMaxValue = Typed };

void AppendRun(FuzzedDataProvider& input, Step step, const PaneWindow& window, BatchedPane& model,
               PaneReference& reference) {
    const int length = input.ConsumeIntegralInRange(1, 64);
    const uint8_t first = input.ConsumeIntegral<uint8_t>();
    for (int i = 0; i < length; ++i) {
        const auto byte = static_cast<uint8_t>(first + i * 37);
        if (step == Step::Decimal) {
            model.AppendDecimal(byte, window);
            reference.AppendDecimal(byte, window);
        } else if (step == Step::Hex) {
            model.AppendHex(byte, window);
            reference.AppendHex(byte, window);
        } else {
            model.AppendCharacter(byte);
            reference.AppendCharacter(byte);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::u16string typed = ConsumeTyped(input);
    BatchedPane model(typed);
    PaneReference reference(typed);
    PaneWindow window = ConsumeWindow(input);
    while (input.remaining_bytes() > 0) {
        switch (const Step step = input.ConsumeEnum<Step>()) {
            case Step::Decimal:
            case Step::Hex:
            case Step::Character:
                AppendRun(input, step, window, model, reference);
                break;
            case Step::Clear:
                model.Clear();
                reference.Clear();
                break;
            case Step::NewBatch:
                model.EndBatch();
                break;
            case Step::NewSettings:
                window = ConsumeWindow(input);
                break;
            case Step::Typed: {
                const std::u16string more = ConsumeTyped(input);
                model.Type(more);
                reference = PaneReference(reference.Text() + more);
                break;
            }
        }
        Check(model.Text() == reference.Text());
    }
    return 0;
}
