/*
 * Finds the alpha of the unknown pixels by solving a sparse linear system whose matrix is never
 * written out. The constructor numbers the unknowns in raster order; Run builds the affinities if
 * there are none yet, turns the known alpha into the right-hand side, lets ConjGrad iterate and
 * writes the result back into the alpha image. ConjGrad reaches the solver only through multiply,
 * which needs the weights and the diagonal from initNeighborhoodCost. Threads work on the shared
 * arrays without locks, because shares of a product write separate outputs and window bands that
 * could meet run in separate phases.
 */
#include "extension/native/MatteSolver.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace extension::native {

namespace {

// Offsets of up to two rows and columns give d = 5·dy + dx from -12 to 12. W(p, q) equals W(q, p),
// so the planes for d from -12 to 0 are enough, with plane 12 holding W(p, p).
constexpr int kPlanes = 13;
constexpr int kParallelRows = 8008;  // fewer unknowns: one multiplication on the calling thread

bool unknownValue(std::uint8_t v) { return v == 128 || v == 200; }

// Runs fn on a new thread, or on this one when the system refuses a thread.
void startOrRun(std::vector<std::thread>& threads, const std::function<void()>& fn) {
    try {
        // The thread gets its own copy of fn, but what fn refers to has to live until the caller
        // joins.
        threads.emplace_back(fn);
    } catch (const std::system_error&) {
        fn();
    }
}

}  // namespace

void forEightShares(int n, const std::function<void(int, int)>& fn) {
    const int share = n / 8;
    // The first share takes the remainder: n = 8010 gives shares of 1001 and a first one of 1003.
    // With n = 5 the share is 0, so the first takes all five and the empty ones start no thread.
    const int first = n - 7 * share;
    std::vector<std::thread> threads;
    threads.reserve(8);
    int begin = 0;
    for (int s = 0; s < 8; ++s) {
        const int end = begin + (s == 0 ? first : share);
        if (end > begin) startOrRun(threads, [&fn, begin, end] { fn(begin, end); });
        begin = end;
    }
    for (auto& t : threads) t.join();
}

CMatteSolver::CMatteSolver(const cv::Mat& image, const cv::Mat& trimap, const cv::Mat& alpha)
    : image_(image), trimap_(trimap), alpha_(alpha), width_(image.cols), height_(image.rows) {
    indexMap_.create(height_, width_, CV_32SC1);
    indexMap_.setTo(-1);
    unknownPixels_.reserve(std::size_t(width_) * height_);
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* t = trimap_.ptr<std::uint8_t>(y);
        std::int32_t* index = indexMap_.ptr<std::int32_t>(y);
        for (int x = 0; x < width_; ++x)
            if (unknownValue(t[x])) {
                // indexMap_ and unknownPixels_ are inverses of each other: in an image 4 wide, a
                // first unknown at row 1, column 2 gets index 0, and unknownPixels_[0] is 6.
                // Raster order makes the positions ascend, which addWindowRows and the four-wide
                // path rely on.
                index[x] = unknownCount_++;
                unknownPixels_.push_back(y * width_ + x);
            }
    }
}

float CMatteSolver::affinity(int p, int q) const {
    // At width 100, p = 205 and q = 306 are one row and one column apart, so d is 6 and the weight
    // is in plane 6 at 306. With the two swapped d is -6, which leads to the same float. Pixels
    // further apart than two rows or columns must not be asked for, as their d would name another
    // pair.
    const int d = 5 * (q / width_ - p / width_) + (q % width_ - p % width_);
    const std::size_t plane = std::size_t(width_) * height_;
    return d <= 0 ? weights_[(12 + d) * plane + p] : weights_[(12 - d) * plane + q];
}

template <class T, int Channels>
void CMatteSolver::addWindows(int firstUnknown, int endUnknown, float scale) {
    const std::size_t plane = std::size_t(width_) * height_;
    const float ninth = 1.0f / 9.0f;
    for (int u = firstUnknown; u < endUnknown; ++u) {
        const int p = unknownPixels_[u];
        const int cx = p % width_, cy = p / width_;
        // A window has to lie wholly inside the image, so unknowns on the border centre none and
        // get weights only from their neighbours' windows.
        if (cx < 1 || cx > width_ - 2 || cy < 1 || cy > height_ - 2) continue;
        float I[9][3];
        int pos[9];
        float mu[3] = {0, 0, 0};
        for (int k = 0; k < 9; ++k) {
            const int x = cx - 1 + k % 3, y = cy - 1 + k / 3;
            const T* px = image_.ptr<T>(y) + std::size_t(x) * Channels;
            pos[k] = y * width_ + x;
            for (int c = 0; c < 3; ++c) {
                I[k][c] = float(px[c]) / scale;
                mu[c] += I[k][c];
            }
        }
        for (float& m : mu) m *= ninth;
        double C[3][3];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                double sum = 0;
                // Summed over the nine pixels and divided by nine, this is the covariance of
                // channels a and b: the mean of the products minus the product of the means.
                for (int k = 0; k < 9; ++k) sum += double(I[k][a] * I[k][b] - mu[a] * mu[b]);
                C[a][b] = sum * double(ninth);
            }
        // A window of one flat colour has a covariance of zero, which has no inverse; the small
        // term on the diagonal keeps the matrix invertible.
        for (int a = 0; a < 3; ++a) C[a][a] += 1.1111111111111112e-6;
        const double i00 = C[1][1] * C[2][2] - C[1][2] * C[2][1];
        const double i01 = C[0][2] * C[2][1] - C[0][1] * C[2][2];
        const double i02 = C[0][1] * C[1][2] - C[0][2] * C[1][1];
        const double i11 = C[0][0] * C[2][2] - C[0][2] * C[2][0];
        const double i12 = C[0][2] * C[1][0] - C[0][0] * C[1][2];
        const double i22 = C[0][0] * C[1][1] - C[0][1] * C[1][0];
        double det = C[0][0] * i00 + C[0][1] * (C[1][2] * C[2][0] - C[1][0] * C[2][2]) +
                     C[0][2] * (C[1][0] * C[2][1] - C[1][1] * C[2][0]);
        if (det == 0) det = 1;
        // The covariance is symmetric, so six cofactors fill all nine places of the inverse.
        const float inv[3][3] = {{float(i00 / det), float(i01 / det), float(i02 / det)},
                                 {float(i01 / det), float(i11 / det), float(i12 / det)},
                                 {float(i02 / det), float(i12 / det), float(i22 / det)}};
        float D[9][3];
        for (int k = 0; k < 9; ++k)
            for (int c = 0; c < 3; ++c) D[k][c] = I[k][c] - mu[c];
        for (int i = 0; i < 9; ++i) {
            float left[3];
            for (int b = 0; b < 3; ++b) left[b] = D[i][0] * inv[0][b] + D[i][1] * inv[1][b] + D[i][2] * inv[2][b];
            // Starting at i visits each pair once. As j is never before i in raster order, d is
            // never negative, and the weight goes to the later pixel, just where affinity looks
            // for it.
            for (int j = i; j < 9; ++j) {
                const float w = (left[0] * D[j][0] + left[1] * D[j][1] + left[2] * D[j][2]) * ninth + ninth;
                const int d = 5 * (j / 3 - i / 3) + (j % 3 - i % 3);
                weights_[std::size_t(12 - d) * plane + pos[j]] += w;
            }
        }
    }
}

// Adds the windows centred on unknowns of rows [rowBegin, rowEnd).
void CMatteSolver::addWindowRows(int rowBegin, int rowEnd) {
    // The first unknown at or after the start of the row; a row without unknowns gives the index
    // of the next one, so an empty range adds nothing.
    auto firstAt = [this](int row) {
        return int(std::lower_bound(unknownPixels_.begin(), unknownPixels_.end(), row * width_) -
                   unknownPixels_.begin());
    };
    const int begin = firstAt(rowBegin), end = firstAt(rowEnd);
    const int depth = image_.depth(), channels = image_.channels();
    if (depth == CV_8U && channels == 3)
        addWindows<std::uint8_t, 3>(begin, end, 255.0f);
    else if (depth == CV_8U && channels == 4)
        addWindows<std::uint8_t, 4>(begin, end, 255.0f);
    else if (depth == CV_16U && channels == 3)
        addWindows<std::uint16_t, 3>(begin, end, 32768.0f);
    else if (depth == CV_16U && channels == 4)
        addWindows<std::uint16_t, 4>(begin, end, 32768.0f);
}

void CMatteSolver::initNeighborhoodCost() {
    weights_.assign(std::size_t(kPlanes) * width_ * height_, 0.0f);
    // A window centred on row y adds to rows y − 1 … y + 1 only, so bands of at least two
    // rows that are not neighbours never touch the same float: even bands run together,
    // then odd ones.
    const int bands = singleThreaded_ ? 1 : std::min(16, height_ / 2);
    if (bands <= 1) {
        addWindowRows(0, height_);
    } else {
        for (int phase = 0; phase < 2; ++phase) {
            std::vector<std::thread> threads;
            for (int b = phase; b < bands; b += 2) {
                // With 35 rows there are 16 bands, and bands 0 and 2 cover rows 0 to 1 and 4 to 5.
                // Their windows write to rows up to 2 and from 3 on, so they never meet. The
                // 64-bit product keeps b · height_ from overflowing.
                const int from = int(std::int64_t(b) * height_ / bands);
                const int to = int(std::int64_t(b + 1) * height_ / bands);
                startOrRun(threads, [this, from, to] { addWindowRows(from, to); });
            }
            for (auto& t : threads) t.join();
        }
    }
    diagonal_.assign(std::size_t(unknownCount_), 0.0f);
    for (int i = 0; i < unknownCount_; ++i) {
        const int p = unknownPixels_[i];
        const int x = p % width_, y = p / width_;
        float s = 0;
        // The sum takes in known neighbours too, although multiply leaves them out: their share of
        // the equation is moved to rightHandSide.
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const int qx = x + dx, qy = y + dy;
                if (qx >= 0 && qx < width_ && qy >= 0 && qy < height_) s += affinity(p, qy * width_ + qx);
            }
        diagonal_[i] = s;
    }
}

void CMatteSolver::multiplyShare(const float* x, float* y, int begin, int end) const {
    const std::size_t plane = std::size_t(width_) * height_;
    const std::int32_t* index = indexMap_.ptr<std::int32_t>(0);
    int i = begin;
    while (i < end) {
        const int p = unknownPixels_[i];
        const int px = p % width_, py = p / width_;
        // Four pixels at once need columns px - 2 to px + 5 and two rows above and below inside
        // the image, and four outputs left in this share, so that no other share's output is
        // written.
        bool wide = fourWide_ && i + 4 <= end && px >= 2 && px <= width_ - 6 && py >= 2 && py <= height_ - 3;
        for (int dy = -2; wide && dy <= 2; ++dy) {
            const std::int32_t* row = index + std::size_t(py + dy) * width_;
            // Indices grow by one per unknown, so a difference of 7 across eight columns proves
            // that all eight are unknown. The tests for -1 are needed because a known pixel at the
            // left and index 6 at the right would also differ by 7.
            wide = row[px - 2] != -1 && row[px + 5] != -1 && row[px + 5] == row[px - 2] + 7;
        }
        if (wide) {
            // Four outputs side by side: the same sums lane by lane, in the same order.
            float t[4] = {0, 0, 0, 0};
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int d = 5 * dy + dx;
                    const int q = p + dy * width_ + dx;
                    const float* w = d <= 0 ? &weights_[(12 + d) * plane + p] : &weights_[(12 - d) * plane + q];
                    // The neighbours of the four lanes are consecutive unknowns, so their x values
                    // lie side by side from here.
                    const float* xq = x + index[q];
                    for (int l = 0; l < 4; ++l) t[l] += w[l] * xq[l];
                }
            for (int l = 0; l < 4; ++l) y[i + l] = diagonal_[i + l] * x[i + l] - t[l];
            i += 4;
            continue;
        }
        float t = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const int qx = px + dx, qy = py + dy;
                if (qx < 0 || qx >= width_ || qy < 0 || qy >= height_) continue;
                const int q = qy * width_ + qx;
                if (index[q] < 0) continue;
                const int d = 5 * dy + dx;
                const float w = d <= 0 ? weights_[(12 + d) * plane + p] : weights_[(12 - d) * plane + q];
                t += w * x[index[q]];
            }
        // The pixel's own weight is in the diagonal as well as in t, so it cancels out and only
        // the weights to other pixels matter.
        y[i] = diagonal_[i] * x[i] - t;
        ++i;
    }
}

void CMatteSolver::multiply(const float* x, float* y) {
    // The shares only read x and the weights and write separate parts of y, so they need no lock.
    // x and y must not overlap.
    if (unknownCount_ >= kParallelRows && !singleThreaded_)
        forEightShares(unknownCount_, [&](int begin, int end) { multiplyShare(x, y, begin, end); });
    else
        multiplyShare(x, y, 0, unknownCount_);
}

std::vector<float> CMatteSolver::rightHandSide() const {
    std::vector<float> b(static_cast<std::size_t>(unknownCount_), 0.0f);
    const std::int32_t* index = indexMap_.ptr<std::int32_t>(0);
    for (int i = 0; i < unknownCount_; ++i) {
        const int p = unknownPixels_[i];
        const int px = p % width_, py = p / width_;
        float sum = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const int qx = px + dx, qy = py + dy;
                if (qx < 0 || qx >= width_ || qy < 0 || qy >= height_) continue;
                const int q = qy * width_ + qx;
                if (index[q] != -1) continue;
                const std::uint8_t t = trimap_.at<std::uint8_t>(qy, qx), a = alpha_.at<std::uint8_t>(qy, qx);
                // A known pixel with trimap 0 counts as alpha 0 whatever the alpha image holds,
                // and a zero alpha adds nothing to the sum.
                if (t == 0 || a == 0) continue;
                sum += affinity(p, q) * float(a) / 255.0f;
            }
        b[i] = sum;
    }
    return b;
}

int CMatteSolver::Run(int iterationLimit, IterationObserver* observer) {
    if (unknownCount_ == 0) return 0;
    // The weights depend only on the image and the unknowns, so a later Run on the same solver
    // reuses them.
    if (weights_.empty()) initNeighborhoodCost();
    std::vector<float> x(static_cast<std::size_t>(unknownCount_));
    for (int i = 0; i < unknownCount_; ++i) {
        const int p = unknownPixels_[i];
        // The current alpha is the starting guess, so a second Run goes on from the result of the
        // first.
        x[i] = float(alpha_.at<std::uint8_t>(p / width_, p % width_)) / 255.0f;
    }
    const std::vector<float> b = rightHandSide();
    int iterations = 0;
    ConjGrad(unknownCount_, *this, x.data(), b.data(), 1e-7f, iterationLimit == 0 ? 100 : iterationLimit, observer,
             iterations);
    // Alpha is written only after the solve has returned, so an exception from the observer leaves
    // it unchanged. The cast truncates: 0.5 becomes 127.
    for (int i = 0; i < unknownCount_; ++i) {
        const int p = unknownPixels_[i];
        const float v = std::clamp(x[i], 0.0f, 1.0f);
        alpha_.at<std::uint8_t>(p / width_, p % width_) = std::uint8_t(v * 255.0f);
    }
    return iterations;
}

float ConjGrad(int n, implicitMatrix& A, float* x, const float* b, float tolerance, int iterationLimit,
               IterationObserver* observer, int& iterations) {
    std::vector<float> r(static_cast<std::size_t>(n)), d(r.size()), q(r.size());
    auto residual = [&] {
        A.multiply(x, q.data());
        for (int i = 0; i < n; ++i) r[i] = b[i] - q[i];
    };
    auto dot = [n](const float* u, const float* v) {
        float s = 0;
        for (int i = 0; i < n; ++i) s += u[i] * v[i];
        return s;
    };
    residual();
    float delta = dot(r.data(), r.data());
    d = r;
    int k = 0;
    iterations = 0;
    // A starting guess that is good enough ends here with 0 iterations and no call of the
    // observer. The tolerance is compared with the squared norm, so 1e-7 stands for a residual
    // length of about 3.2e-4.
    if (delta <= tolerance) return delta;
    while (k < iterationLimit) {
        ++k;
        iterations = k;
        if (observer) observer->setIterationProgress(k, iterationLimit);
        A.multiply(d.data(), q.data());
        const float dq = dot(d.data(), q.data());
        // Without curvature along d there is no step length, and dividing would spoil x. The
        // iteration still counts, though x stays as it was.
        if (dq == 0) break;
        const float alpha = delta / dq;
        for (int i = 0; i < n; ++i) x[i] += alpha * d[i];
        // The cheap update lets rounding errors build up in r, so every 64th step pays for a
        // second multiplication. Overwriting q there does no harm, as the step has already been
        // taken.
        if (k % 64 == 0)
            residual();
        else
            for (int i = 0; i < n; ++i) r[i] -= alpha * q[i];
        const float next = dot(r.data(), r.data());
        if (next <= tolerance) {
            delta = next;
            break;
        }
        // delta still holds the previous squared norm here and is above the tolerance, so the
        // division is defined; it may be replaced only after beta is worked out.
        const float beta = next / delta;
        for (int i = 0; i < n; ++i) d[i] = r[i] + beta * d[i];
        delta = next;
    }
    return delta;
}

}  // namespace extension::native
