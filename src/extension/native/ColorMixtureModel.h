#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace extension::native {

// Groups byte samples (n channels each) into K clusters: the first centre is the middle
// sample, each further centre the farthest member of the widest cluster; members move to a
// new centre when it is nearer. Distances are squared, summed in single precision.
class FarthestPointClustering {
public:
    void init(int dimensions, int sampleCount, const std::uint8_t* samples, int clusterCount);
    // A cluster index 0 … K − 1 per sample.
    void cluster(std::vector<int>& labels);
    void release();

private:
    float distance(int a, int b) const;

    int dimensions_ = 0, sampleCount_ = 0, clusterCount_ = 0;
    const std::uint8_t* samples_ = nullptr;
    std::vector<float> distances_, radii_;
};

// A Gaussian mixture with diagonal covariance over byte colours, trained from a farthest-
// point clustering by 15 expectation-maximisation steps, evaluated through one 256-entry
// table per component and channel (no exponentials per pixel). Variances have a floor of
// 25; components left without weight add 0 to every density.
class ColorMixtureModel {
public:
    void clear();
    void release();
    // N samples of n bytes each, at s·n + d; read only during the call.
    void fit(const std::uint8_t* samples, int componentCount, int dimensions, int sampleCount);
    float density(const std::uint8_t* pixel) const;

    bool trained() const { return !tables_.empty(); }
    const std::vector<float>& weights() const { return weights_; }
    const std::vector<float>& norms() const { return norms_; }
    // Tests: the labels the clustering of the last fit started from.
    const std::vector<int>& startLabels() const { return startLabels_; }

private:
    void emStep(std::vector<float>& responsibilities);

    int componentCount_ = 0, dimensions_ = 0, sampleCount_ = 0;
    const std::uint8_t* samples_ = nullptr;
    std::vector<float> norms_, weights_;
    std::vector<std::array<float, 256>> tables_;  // component k, channel d at k·n + d
    std::vector<int> startLabels_;
};

}  // namespace extension::native
