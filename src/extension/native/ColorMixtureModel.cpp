/*
 * Fits a mixture of Gaussians, one variance per dimension, to byte vectors by expectation
 * maximisation, then scores pixels against it. fit() splits the samples by farthest-point
 * clustering, turns the labels into all-or-nothing responsibilities and refines them with
 * emStep(). Each component keeps a 256-entry table per dimension, the first also carrying weight
 * and normalisation, so density() just multiplies lookups. Samples are borrowed and read during
 * fitting alone; the tables suffice afterwards.
 */
#include "extension/native/ColorMixtureModel.h"

#include <algorithm>
#include <cmath>

namespace extension::native {

// Keeps the pointer alone, so samples (sampleCount rows of dimensions bytes) must stay alive until
// cluster() is done.
void FarthestPointClustering::init(int dimensions, int sampleCount, const std::uint8_t* samples, int clusterCount) {
    dimensions_ = dimensions;
    sampleCount_ = sampleCount;
    samples_ = samples;
    clusterCount_ = clusterCount;
    distances_.assign(std::size_t(std::max(sampleCount, 0)), 0.0f);
    radii_.assign(std::size_t(std::max(clusterCount, 0)), 0.0f);
}

void FarthestPointClustering::release() {
    distances_.clear();
    radii_.clear();
}

// Squared distance, without a root; distances_ and radii_ hold squares too, which is why cluster()
// compares with s / 4.
float FarthestPointClustering::distance(int a, int b) const {
    float sum = 0;
    for (int d = 0; d < dimensions_; ++d) {
        const float v =
            float(samples_[std::size_t(a) * dimensions_ + d]) - float(samples_[std::size_t(b) * dimensions_ + d]);
        sum += v * v;
    }
    return sum;
}

// Each new centre is the farthest member of the widest cluster, and it takes over the samples
// strictly nearer to it than to their old centre. Labels run from 0 to k - 1; with no clusters
// they all stay 0.
void FarthestPointClustering::cluster(std::vector<int>& labels) {
    const int n = sampleCount_, k = clusterCount_;
    labels.assign(std::size_t(std::max(n, 0)), 0);
    if (n <= 0 || k <= 0) return;
    // Circular doubly linked member lists, each anchored at its cluster's centre.
    const auto count = static_cast<std::size_t>(n), clusters = static_cast<std::size_t>(k);
    std::vector<int> next(count), prev(count), centre(clusters, 0), farthest(clusters, 0);
    for (int i = 0; i < n; ++i) {
        next[i] = (i + 1) % n;
        prev[i] = (i + n - 1) % n;
    }
    auto unlink = [&](int t) {
        next[prev[t]] = next[t];
        prev[next[t]] = prev[t];
        // Leaves t as a valid list of one, which a new centre needs before insertAfter.
        next[t] = prev[t] = t;
    };
    auto insertAfter = [&](int anchor, int t) {
        next[t] = next[anchor];
        prev[t] = anchor;
        prev[next[anchor]] = t;
        next[anchor] = t;
    };
    centre[0] = n / 2;
    for (int i = 0; i < n; ++i) distances_[i] = distance(i, centre[0]);
    for (int i = 0; i < n; ++i)
        if (distances_[i] > distances_[farthest[0]]) farthest[0] = i;
    radii_[0] = distances_[farthest[0]];
    for (int c = 1; c < k; ++c) {
        int widest = 0;
        for (int j = 1; j < c; ++j)
            if (radii_[j] > radii_[widest]) widest = j;
        const int f = farthest[widest];
        unlink(f);
        centre[c] = f;
        farthest[c] = f;
        distances_[f] = 0;
        radii_[c] = 0;
        labels[f] = c;
        for (int j = 0; j < c; ++j) {
            const float s = distance(centre[j], f);
            // Triangle inequality: a new centre at least twice the radius away cannot win a
            // member. With centres 10 apart, s is 100 and s / 4 is 25, so a cluster of squared
            // radius 25 or less is skipped; the same bound below saves single distance calls.
            if (s / 4 >= radii_[j]) continue;
            // A radius above zero means the centre still heads its own list.
            radii_[j] = 0;
            farthest[j] = centre[j];
            for (int t = next[centre[j]]; t != centre[j];) {
                // Saved first, because insertAfter rewires next[t] into the new cluster's list.
                const int following = next[t];
                const float d = distances_[t] > s / 4 ? distance(t, f) : 0;
                if (distances_[t] > s / 4 && d < distances_[t]) {
                    labels[t] = c;
                    distances_[t] = d;
                    unlink(t);
                    insertAfter(f, t);
                    if (d > radii_[c]) {
                        radii_[c] = d;
                        farthest[c] = t;
                    }
                } else if (distances_[t] > radii_[j]) {
                    radii_[j] = distances_[t];
                    farthest[j] = t;
                }
                t = following;
            }
        }
    }
}

void ColorMixtureModel::clear() {
    componentCount_ = dimensions_ = sampleCount_ = 0;
    samples_ = nullptr;
    norms_.clear();
    weights_.clear();
    tables_.clear();
}

// Drops the fitted tables but keeps the counts, so density() gives 0 while dimensions_ is not 0.
void ColorMixtureModel::release() {
    tables_.clear();
    tables_.shrink_to_fit();
    norms_.clear();
    weights_.clear();
}

float ColorMixtureModel::density(const std::uint8_t* pixel) const {
    // With no dimensions each component contributes an empty product of 1.
    if (dimensions_ == 0) return float(componentCount_);
    if (tables_.empty()) return 0;
    float sum = 0;
    for (int k = 0; k < componentCount_; ++k) {
        float product = 1;
        for (int d = 0; d < dimensions_; ++d) product *= tables_[std::size_t(k) * dimensions_ + d][pixel[d]];
        sum += product;
    }
    return sum;
}

void ColorMixtureModel::fit(const std::uint8_t* samples, int componentCount, int dimensions, int sampleCount) {
    release();
    componentCount_ = componentCount;
    dimensions_ = dimensions;
    sampleCount_ = sampleCount;
    samples_ = samples;
    weights_.assign(std::size_t(componentCount), 0.0f);
    norms_.assign(std::size_t(componentCount), 0.0f);
    FarthestPointClustering clustering;
    clustering.init(dimensions, sampleCount, samples, componentCount);
    clustering.cluster(startLabels_);
    clustering.release();
    std::vector<float> responsibilities(std::size_t(sampleCount) * componentCount, 0.0f);
    for (int s = 0; s < sampleCount; ++s) responsibilities[std::size_t(s) * componentCount + startLabels_[s]] = 1;
    tables_.assign(std::size_t(componentCount) * dimensions, std::array<float, 256>{});
    // A fixed 15 rounds, with no test for convergence.
    for (int step = 0; step < 15; ++step) emStep(responsibilities);
    samples_ = nullptr;
}

// Re-estimates each component from R (a row per sample, a column per component), rebuilds its
// tables, then recomputes R from them for the next round.
void ColorMixtureModel::emStep(std::vector<float>& R) {
    const int K = componentCount_, n = dimensions_, N = sampleCount_;
    const float twoPi = 6.283185005187988f;
    double running = 0;
    std::vector<double> mean(static_cast<std::size_t>(n)), variance(mean.size());
    for (int k = 0; k < K; ++k) {
        for (int d = 0; d < n; ++d) tables_[std::size_t(k) * n + d].fill(0.0f);
        weights_[k] = 0;
        double total = 0;
        std::fill(mean.begin(), mean.end(), 0.0);
        for (int s = 0; s < N; ++s) {
            const float r = R[std::size_t(s) * K + k];
            if (r == 0) continue;
            total += r;
            for (int d = 0; d < n; ++d) mean[d] += double(r) * samples_[std::size_t(s) * n + d];
        }
        // A component with almost no samples keeps weight 0 and zeroed tables, so its
        // responsibilities come out 0 and it stays off in later rounds.
        if (total < 1e-4) continue;
        for (double& m : mean) m /= total;
        std::fill(variance.begin(), variance.end(), 0.0);
        for (int s = 0; s < N; ++s) {
            const float r = R[std::size_t(s) * K + k];
            if (r == 0) continue;
            for (int d = 0; d < n; ++d) {
                const double v = samples_[std::size_t(s) * n + d] - mean[d];
                variance[d] += double(r) * v * v;
            }
        }
        weights_[k] = float(total);
        float product = 1;
        for (int d = 0; d < n; ++d) {
            // The floor of 25, a deviation of 5 levels, keeps identical samples from giving
            // variance 0 and a division by zero below.
            const float var = float(std::max(25.0, variance[d] / total));
            const float mu = float(mean[d]);
            auto& table = tables_[std::size_t(k) * n + d];
            for (int v = 0; v < 256; ++v) table[v] = std::exp(-0.5f * (float(v) - mu) * (float(v) - mu) / var);
            product *= var;
        }
        norms_[k] = float(1.0 / (std::pow(double(twoPi), n / 2.0) * std::sqrt(double(product))));
        running += total;
    }
    for (int k = 0; k < K; ++k) {
        // Totals of 30 and 10 become weights 0.75 and 0.25.
        if (running > 0) weights_[k] = float(weights_[k] / running);
        // Scaling one table per component is enough, as each product takes exactly one factor from
        // it; scaling more would apply the weight repeatedly.
        const float scale = weights_[k] * norms_[k];
        if (n > 0)
            for (float& e : tables_[std::size_t(k) * n]) e *= scale;
    }
    for (int s = 0; s < N; ++s) {
        const std::uint8_t* x = samples_ + std::size_t(s) * n;
        float sum = 0;
        for (int k = 0; k < K; ++k) {
            float p = 1;
            for (int d = 0; d < n; ++d) p *= tables_[std::size_t(k) * n + d][x[d]];
            R[std::size_t(s) * K + k] = p;
            sum += p;
        }
        // If every product underflows to 0 the row stays 0, and the next round's sums skip the
        // sample.
        if (sum > 0)
            for (int k = 0; k < K; ++k) R[std::size_t(s) * K + k] /= sum;
    }
}

}  // namespace extension::native
