#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace extension::native {

// A square matrix known only by what it does to a vector.
class implicitMatrix {
public:
    virtual ~implicitMatrix() = default;
    // y = A·x; both hold the system's size.
    virtual void multiply(const float* x, float* y) = 0;
};

// Told of every conjugate-gradient iteration as it starts. It may throw JobStopped to end
// the solve; the solver leaves its images as they were then.
class IterationObserver {
public:
    virtual ~IterationObserver() = default;
    virtual void setIterationProgress(int iteration, int limit) = 0;
};

// Solves for the unknown alpha values of one region: the closed-form affinities of every
// 3×3 colour window centred on an interior unknown pixel give a sparse symmetric system
// over the unknowns (known pixels are boundary values), solved by conjugate gradients
// without storing the matrix.
//
// image: 8- or 16-bit unsigned, 3 or 4 channels (the first three are the colour); trimap:
// 8-bit, 128 and 200 unknown, anything else known; alpha: 8-bit, the known values, and
// the result. All three the same size; the solver keeps headers on them, the caller keeps
// the pixels alive. An image of another format gets no weights (every affinity 0).
//
// Weights are the same on every run: windows are added in row bands, the bands that can
// touch the same pixels never at the same time, each band in raster order.
class CMatteSolver : public implicitMatrix {
public:
    CMatteSolver(const cv::Mat& image, const cv::Mat& trimap, const cv::Mat& alpha);

    // Solves and writes trunc(clamp(x, 0, 1) · 255) into alpha at the unknowns. A limit of
    // 0 means 100. Answers the iterations run.
    int Run(int iterationLimit, IterationObserver* observer);
    void multiply(const float* x, float* y) override;

    int unknownCount() const { return unknownCount_; }
    const std::vector<std::int32_t>& unknownPixels() const { return unknownPixels_; }
    const cv::Mat& indexMap() const { return indexMap_; }
    // 13 planes of W·H floats; empty until the first Run (or initNeighborhoodCost).
    const std::vector<float>& weights() const { return weights_; }
    // W(p, q) of two pixels within two rows and columns of each other (linear positions).
    float affinity(int p, int q) const;

    void initNeighborhoodCost();
    // Tests: weights and products on the calling thread alone, in raster order.
    void setSingleThreaded(bool on) { singleThreaded_ = on; }
    // Tests: every output through the one-pixel path.
    void setFourWide(bool on) { fourWide_ = on; }
    // b of the system at the current alpha.
    std::vector<float> rightHandSide() const;

private:
    template <class T, int Channels>
    void addWindows(int firstUnknown, int endUnknown, float scale);
    void addWindowRows(int rowBegin, int rowEnd);
    void multiplyShare(const float* x, float* y, int begin, int end) const;

    cv::Mat image_, trimap_, alpha_;
    int width_ = 0, height_ = 0;
    int unknownCount_ = 0;
    cv::Mat indexMap_;
    std::vector<std::int32_t> unknownPixels_;
    std::vector<float> weights_;
    std::vector<float> diagonal_;  // Σ over the neighbourhood of W(p, q), per unknown
    bool singleThreaded_ = false;
    bool fourWide_ = true;
};

// Conjugate gradients on A·x = b in single precision, from x as given; the residual is
// recomputed from scratch every 64 iterations. `iterations` receives the count; the
// answer is the last squared residual norm.
float ConjGrad(int n, implicitMatrix& A, float* x, const float* b, float tolerance, int iterationLimit,
               IterationObserver* observer, int& iterations);

// Runs fn(share, begin, end) over eight consecutive shares of [0, n) (the first takes
// n − 7·⌊n/8⌋) on up to eight threads and joins them; a share whose thread cannot start
// runs on the calling thread.
void forEightShares(int n, const std::function<void(int, int)>& fn);

}  // namespace extension::native
