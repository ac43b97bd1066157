#pragma once

#include <cstddef>
#include <vector>

namespace ostrel {

// A mel filterbank kept as each filter's run of weights, from its first to its last nonzero
// bin. A triangular filter covers a few bins of the spectrum, so the projection of a power
// spectrum onto the bands reads a few hundred weights where the full rows hold nMels times
// the bin count. Each band's sum runs in bin order over its run: the weights left out are
// zeros whose products add nothing, so with a finite, non-negative power spectrum the
// energies equal the full rows' dot products bit for bit.
class MelFilterBands {
public:
    MelFilterBands() = default;

    // One row of weights per band, every row as long as the spectrum.
    explicit MelFilterBands(const std::vector<std::vector<float>>& rows) {
        bands_.reserve(rows.size());
        for (const auto& row : rows) {
            const std::size_t bins = row.size();
            std::size_t first = 0;
            while (first < bins && row[first] == 0.0f) ++first;
            std::size_t end = bins;
            while (end > first && row[end - 1] == 0.0f) --end;
            const std::size_t start = first < bins ? first : 0;
            bands_.push_back(Band{start, end - first, weights_.size()});
            weights_.insert(weights_.end(), row.begin() + static_cast<long>(first), row.begin() + static_cast<long>(end));
        }
    }

    int bandCount() const { return static_cast<int>(bands_.size()); }
    // The band's first bin and its number of bins; no bins for a filter without a nonzero weight.
    int firstBin(int band) const { return static_cast<int>(bands_[static_cast<std::size_t>(band)].firstBin); }
    int binCount(int band) const { return static_cast<int>(bands_[static_cast<std::size_t>(band)].binCount); }

    // energies[m] = the sum over the bins b of band m of weight(m, b) * power[b], for every band.
    void project(const float* power, float* energies) const {
        const float* weights = weights_.data();
        for (std::size_t m = 0; m < bands_.size(); ++m) {
            const Band& band = bands_[m];
            const float* w = weights + band.offset;
            const float* p = power + band.firstBin;
            float e = 0;
            for (std::size_t k = 0; k < band.binCount; ++k) e += w[k] * p[k];
            energies[m] = e;
        }
    }

private:
    struct Band {
        std::size_t firstBin;
        std::size_t binCount;
        std::size_t offset;  // of the band's first weight in weights_
    };
    std::vector<Band> bands_;
    std::vector<float> weights_;
};

}  // namespace ostrel
