#include "speech/Diarizer/DiarizationDER.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "speech/Diarizer/HungarianAssignment.hpp"

namespace ostrel::DiarizationDER {

namespace {

struct Labels {
    std::vector<std::string> names;
    std::vector<std::size_t> ofSegment;
};

Labels number(const std::vector<DERSpeakerSegment>& segments) {
    Labels l;
    std::map<std::string, std::size_t> index;
    for (const auto& s : segments) {
        auto [it, added] = index.emplace(s.speaker, l.names.size());
        if (added) l.names.push_back(s.speaker);
        l.ofSegment.push_back(it->second);
    }
    return l;
}

std::int64_t clampFrame(double f, std::int64_t numFrames) {
    if (std::isnan(f) || f < 0) return 0;
    if (f >= static_cast<double>(numFrames)) return numFrames;
    return static_cast<std::int64_t>(f);
}

std::vector<char> activity(const std::vector<DERSpeakerSegment>& segments, const Labels& labels, double step,
                           std::int64_t numFrames) {
    const std::size_t speakers = labels.names.size();
    std::vector<char> grid(static_cast<std::size_t>(numFrames) * speakers, 0);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& s = segments[i];
        if (!(s.start < s.end)) continue;
        const std::int64_t from = clampFrame(std::ceil(s.start / step - 0.5), numFrames);
        const std::int64_t to = clampFrame(std::ceil(s.end / step - 0.5), numFrames);
        for (std::int64_t f = from; f < to; ++f) grid[static_cast<std::size_t>(f) * speakers + labels.ofSegment[i]] = 1;
    }
    return grid;
}

}  // namespace

DERResult compute(const std::vector<DERSpeakerSegment>& ref, const std::vector<DERSpeakerSegment>& hyp,
                  double frameStep, double collar) {
    if (!(frameStep > 0) || !std::isfinite(frameStep)) throw std::invalid_argument("frame step must be positive");
    if (!(collar >= 0) || !std::isfinite(collar)) throw std::invalid_argument("collar must not be negative");
    const Labels refL = number(ref), hypL = number(hyp);
    const std::size_t R = refL.names.size(), H = hypL.names.size();
    // The assignment grows with the cube of the labels: beyond the cap it would run for hours.
    for (const auto& [count, side] : {std::pair{R, "reference"}, std::pair{H, "hypothesis"}})
        if (count > maxSpeakers)
            throw std::invalid_argument("the " + std::string(side) + " names " + std::to_string(count) +
                                        " speakers; DER is computed for at most " + std::to_string(maxSpeakers) +
                                        " speakers per side");
    DERResult result;
    if (R == 0 && H == 0) return result;

    double maxEnd = 0;
    for (const auto* list : {&ref, &hyp})
        for (const auto& s : *list)
            if (s.end > maxEnd) maxEnd = s.end;
    const double frames = std::ceil(maxEnd / frameStep) + 1;
    if (!(frames < 1e8)) throw std::invalid_argument("segments reach too far for the frame step");
    const auto numFrames = static_cast<std::int64_t>(frames);

    const auto refGrid = activity(ref, refL, frameStep, numFrames);
    const auto hypGrid = activity(hyp, hypL, frameStep, numFrames);

    std::vector<std::int64_t> overlap(H * R, 0);
    for (std::int64_t f = 0; f < numFrames; ++f) {
        const std::size_t fi = static_cast<std::size_t>(f);
        for (std::size_t h = 0; h < H; ++h) {
            if (!hypGrid[fi * H + h]) continue;
            for (std::size_t r = 0; r < R; ++r)
                if (refGrid[fi * R + r]) ++overlap[h * R + r];
        }
    }

    const std::size_t n = std::max(H, R);
    std::int64_t M = 0;
    for (auto o : overlap) M = std::max(M, o);
    std::vector<std::int64_t> cost(n * n, M);
    for (std::size_t h = 0; h < H; ++h)
        for (std::size_t r = 0; r < R; ++r) cost[h * n + r] = M - overlap[h * R + r];
    const auto solved = HungarianAssignment::solve(cost, static_cast<std::int64_t>(n));
    std::vector<std::int64_t> mapped(H, -1);
    for (std::size_t h = 0; h < H; ++h) {
        const std::int64_t c = solved[h];
        if (c >= 0 && static_cast<std::size_t>(c) < R && overlap[h * R + static_cast<std::size_t>(c)] > 0) {
            mapped[h] = c;
            result.mapping[hypL.names[h]] = refL.names[static_cast<std::size_t>(c)];
        }
    }

    std::vector<char> scored(static_cast<std::size_t>(numFrames), 1);
    if (collar > 0) {
        for (const auto& s : ref) {
            if (!(s.start < s.end)) continue;
            for (double b : {s.start, s.end}) {
                const std::int64_t from = clampFrame(std::floor((b - collar / 2) / frameStep), numFrames);
                const std::int64_t to = clampFrame(std::ceil((b + collar / 2) / frameStep), numFrames);
                for (std::int64_t f = from; f < to; ++f) scored[static_cast<std::size_t>(f)] = 0;
            }
        }
    }

    std::int64_t missed = 0, falseAlarm = 0, confused = 0, refFrames = 0;
    for (std::int64_t f = 0; f < numFrames; ++f) {
        const std::size_t fi = static_cast<std::size_t>(f);
        if (!scored[fi]) continue;
        std::int64_t nRef = 0, nHyp = 0, nCorrect = 0;
        for (std::size_t r = 0; r < R; ++r) nRef += refGrid[fi * R + r];
        for (std::size_t h = 0; h < H; ++h) {
            if (!hypGrid[fi * H + h]) continue;
            ++nHyp;
            if (mapped[h] >= 0 && refGrid[fi * R + static_cast<std::size_t>(mapped[h])]) ++nCorrect;
        }
        missed += std::max<std::int64_t>(nRef - nHyp, 0);
        falseAlarm += std::max<std::int64_t>(nHyp - nRef, 0);
        confused += std::min(nRef, nHyp) - nCorrect;
        refFrames += nRef;
    }
    result.miss = static_cast<double>(missed) * frameStep;
    result.falseAlarm = static_cast<double>(falseAlarm) * frameStep;
    result.confusion = static_cast<double>(confused) * frameStep;
    result.totalRefSpeech = static_cast<double>(refFrames) * frameStep;
    result.der = result.totalRefSpeech > 0
                     ? (result.confusion + result.falseAlarm + result.miss) / result.totalRefSpeech
                     : 0.0;
    return result;
}

}  // namespace ostrel::DiarizationDER
