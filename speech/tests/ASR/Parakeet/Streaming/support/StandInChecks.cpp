#include "ASR/Parakeet/Streaming/support/StandInChecks.hpp"

#include <algorithm>

namespace ostrel::testing::standin {

namespace {
constexpr std::int64_t kCastFloat = 1, kCastInt32 = 6, kCastInt64 = 7;
}

void meanOf(OnnxModelBuilder& b, const std::string& in, const std::string& out) {
    b.constantInt64(out + "_shape", {1}, {1})
        .node("ReduceMean", {in}, {out + "_all"}, {{"keepdims", std::int64_t{0}}})
        .node("Reshape", {out + "_all", out + "_shape"}, {out});
}

void differs(OnnxModelBuilder& b, const std::string& x, const std::string& y, const std::string& out, float tolerance) {
    b.constant(out + "_tolerance", {1}, {tolerance})
        .constantInt64(out + "_shape", {1}, {1})
        .node("Sub", {x, y}, {out + "_diff"})
        .node("Abs", {out + "_diff"}, {out + "_abs"})
        .node("ReduceMax", {out + "_abs"}, {out + "_peak"}, {{"keepdims", std::int64_t{0}}})
        .node("Reshape", {out + "_peak", out + "_shape"}, {out + "_flat"})
        .node("Greater", {out + "_flat", out + "_tolerance"}, {out + "_b"})
        .node("Cast", {out + "_b"}, {out}, {{"to", kCastFloat}});
}

void sizeOf(OnnxModelBuilder& b, const std::string& in, std::int64_t axis, const std::string& out) {
    b.constantInt64(out + "_axis", {1}, {axis})
        .node("Shape", {in}, {out + "_shape"})
        .node("Gather", {out + "_shape", out + "_axis"}, {out + "_n"})
        .node("Cast", {out + "_n"}, {out}, {{"to", kCastFloat}});
}

void asFloat(OnnxModelBuilder& b, const std::string& in, const std::string& out) {
    b.node("Cast", {in}, {out}, {{"to", kCastFloat}});
}

void anyOf(OnnxModelBuilder& b, const std::vector<std::string>& faults, const std::string& out) {
    if (faults.empty()) {
        b.constant(out, {1}, {0.0f});
        return;
    }
    if (faults.size() == 1) {
        b.node("Identity", {faults[0]}, {out});
        return;
    }
    b.node("Sum", faults, {out});
}

void tableAt(OnnxModelBuilder& b, const std::vector<float>& values, const std::string& index, const std::string& out) {
    b.constant(out + "_table", {static_cast<std::int64_t>(values.size())}, values)
        .constant(out + "_last", {1}, {static_cast<float>(values.size() - 1)})
        .constant(out + "_zero", {1}, {0.0f})
        .node("Min", {index, out + "_last"}, {out + "_high"})
        .node("Max", {out + "_high", out + "_zero"}, {out + "_index"})
        .node("Cast", {out + "_index"}, {out + "_index64"}, {{"to", kCastInt64}})
        .node("Gather", {out + "_table", out + "_index64"}, {out});
}

void sliceOf(OnnxModelBuilder& b, const std::string& in, std::int64_t axis, std::int64_t start, std::int64_t end,
             const std::string& out) {
    b.constantInt64(out + "_axis", {1}, {axis})
        .constantInt64(out + "_start", {1}, {start})
        .constantInt64(out + "_end", {1}, {end})
        .node("Slice", {in, out + "_start", out + "_end", out + "_axis"}, {out});
}

void shiftByFault(OnnxModelBuilder& b, const std::string& x, const std::string& fault, const std::string& out) {
    b.constant(out + "_far", {1}, {kFaultShift})
        .node("Mul", {fault, out + "_far"}, {out + "_shift"})
        .node("Add", {x, out + "_shift"}, {out});
}

void quietBelow(OnnxModelBuilder& b, const std::string& mel, float threshold, const std::string& out) {
    b.constant(out + "_threshold", {1}, {threshold})
        .constantInt64(out + "_shape", {1}, {1})
        .node("ReduceMax", {mel}, {out + "_peak"}, {{"keepdims", std::int64_t{0}}})
        .node("Reshape", {out + "_peak", out + "_shape"}, {out + "_flat"})
        .node("Less", {out + "_flat", out + "_threshold"}, {out + "_b"})
        .node("Cast", {out + "_b"}, {out}, {{"to", kCastFloat}});
}

std::vector<float> channelWeights(int channels) {
    std::vector<float> w;
    for (int i = 0; i < channels; ++i) w.push_back(static_cast<float>(i + 1));
    return w;
}



void addCheckedEncoder(OnnxModelBuilder& b, const EncoderPlan& p) {
        std::vector<std::string> faults;
    asFloat(b, p.lenInput, "lenF");
    b.constant("lenBase", {1}, {p.lenBase}).node("Sub", {"lenF", "lenBase"}, {"chunkIndex"});
    for (std::size_t i = 0; i < p.plainCaches.size(); ++i) {
        const std::string& in = p.plainCaches[i];
        meanOf(b, in, in + "_mean");
        differs(b, in + "_mean", "chunkIndex", in + "_fault");
        faults.push_back(in + "_fault");
        b.constant(in + "_one", {1}, {1.0f}).node("Add", {in, in + "_one"}, {p.plainCacheOutputs[i]});
    }
    sizeOf(b, p.melInput, 2, "melFrames");
    if (!p.timeCache.empty()) {
        // The time cache holds 1000 k + the mean of the previous chunk's mel columns that the
        // caller keeps and puts in front of this chunk's mel. The caller keeps the last columns of
        // the chunk's own mel, which has `melCacheLead` columns more than the encoder is given, so
        // the columns both see are compared: this head's first ones with the last tail's last ones.
        const std::int64_t shared = p.melCacheFrames - p.melCacheLead;
        sliceOf(b, p.melInput, 2, 0, shared, "melHead");
        meanOf(b, "melHead", "melHeadMean");
        meanOf(b, p.timeCache, "timeMean");
        b.constant("thousand", {1}, {1000.0f})
            .node("Mul", {"chunkIndex", "thousand"}, {"indexPart"})
            .node("Add", {"indexPart", "melHeadMean"}, {"timeExpected"});
        differs(b, "timeMean", "timeExpected", "timeFault", 1.0e-2f);
        faults.push_back("timeFault");
        sliceOf(b, p.melInput, 2, -shared, 1 << 30, "melTail");
        meanOf(b, "melTail", "melTailMean");
        b.node("Add", {"indexPart", "thousand"}, {"nextIndexPart"})
            .node("Add", {"nextIndexPart", "melTailMean"}, {"timeNext"})
            .node("Sub", {p.timeCache, p.timeCache}, {"timeZeros"})
            .node("Add", {"timeZeros", "timeNext"}, {p.timeCacheOutput});
    }
    asFloat(b, p.melLengthInput, "melLengthF");
    differs(b, "melLengthF", "melFrames", "melLengthFault");
    faults.push_back("melLengthFault");
    if (p.quietThreshold) {
        quietBelow(b, p.quietMel.empty() ? p.melInput : p.quietMel, *p.quietThreshold, "quietFault");
        faults.push_back("quietFault");
    }
    faults.insert(faults.end(), p.extraFaults.begin(), p.extraFaults.end());
    anyOf(b, faults, "encoderFault");
    if (p.frames > 0) {
        std::vector<float> ramp;
        for (int t = 0; t < p.frames; ++t) ramp.push_back(static_cast<float>(t));
        b.constant("ramp", {1, 1, p.frames}, ramp);
    } else {
        b.constant("seven", {1}, {7.0f})
            .constant("eight", {1}, {8.0f})
            .constant("rampStart", {}, {0.0f})
            .constant("rampStep", {}, {1.0f})
            .constantInt64("rampShape", {3}, {1, 1, -1})
            .constantInt64("scalarShape", {0}, {})
            .node("Add", {"melLengthF", "seven"}, {"lenUp"})
            .node("Div", {"lenUp", "eight"}, {"framesRaw"})
            .node("Floor", {"framesRaw"}, {"framesF"})
            .node("Reshape", {"framesF", "scalarShape"}, {"framesScalar"})
            .node("Range", {"rampStart", "framesScalar", "rampStep"}, {"rampFlat"})
            .node("Reshape", {"rampFlat", "rampShape"}, {"ramp"});
    }
    b.constant("perChunk", {1}, {static_cast<float>(p.framesPerChunk)})
        .constant("weights", {1, p.width, 1}, channelWeights(p.width))
        .constant("scale", {1}, {p.zero ? 0.0f : 1.0f})
        .constantInt64("oneInt", {1}, {1})
        .node("Mul", {"chunkIndex", "perChunk"}, {"base"})
        .node("Add", {"ramp", "base"}, {p.extraShift.empty() ? "counted" : "countedPlain"});
    if (!p.extraShift.empty()) b.node("Add", {"countedPlain", p.extraShift}, {"counted"});
    shiftByFault(b, "counted", "encoderFault", "frameNumbers");
    b.node("Mul", {"frameNumbers", "weights"}, {"weighted"})
        .node("Mul", {"weighted", "scale"}, {p.encodedName})
        .node("Cast", {p.lenInput}, {"len64"}, {{"to", kCastInt64}})
        .node("Add", {"len64", "oneInt"}, {"nextLen64"})
        .node("Cast", {"nextLen64"}, {p.lenOutput}, {{"to", kCastInt32}});
}

void addCheckedPredictor(OnnxModelBuilder& b, const std::string& tokenInput, const std::string& lengthInput,
                         const std::vector<float>& fed) {
        std::vector<std::string> faults;
    sliceOf(b, "h_in", 0, 0, 1, "h0");
    sliceOf(b, "h0", 2, 0, 1, "h00");
    sliceOf(b, "h00", 1, 0, 1, "emitted");  // [1, 1, 1]
    differs(b, "h_in", "emitted", "hUniformFault");
    b.constant("two", {1}, {2.0f}).node("Mul", {"h_in", "two"}, {"twiceH"});
    differs(b, "c_in", "twiceH", "cFault");
    faults = {"hUniformFault", "cFault"};
    if (!fed.empty()) {
        asFloat(b, tokenInput, "fedTokenF");
        tableAt(b, fed, "emitted", "expectedToken");
        differs(b, "fedTokenF", "expectedToken", "tokenFault");
        faults.push_back("tokenFault");
    }
    if (!lengthInput.empty()) {
        asFloat(b, lengthInput, "lengthF");
        b.constant("lengthOne", {1}, {1.0f});
        differs(b, "lengthF", "lengthOne", "lengthFault");
        faults.push_back("lengthFault");
    }
    anyOf(b, faults, "stateFault");
    b.constant("one", {1}, {1.0f}).node("Add", {"h_in", "one"}, {"h_out"}).node("Add", {"c_in", "two"}, {"c_out"});
}

void addCheckedEncoderStep(OnnxModelBuilder& b, const std::string& step, int width, const std::string& frameOut,
                           const std::string& faultOut) {
    sliceOf(b, step, 1, 0, 1, frameOut);
    b.constant(step + "_weights", {1, width, 1}, channelWeights(width))
        .node("Mul", {frameOut, step + "_weights"}, {step + "_expected"});
    differs(b, step, step + "_expected", faultOut);
}

}  // namespace ostrel::testing::standin
