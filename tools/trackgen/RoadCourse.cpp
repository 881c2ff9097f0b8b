#include "RoadCourse.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace circuitcast {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Uniform numbers from the raw engine: the standard distributions differ
// between standard libraries, the engine does not.
class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  double Uniform(double low, double high) { return low + (high - low) * (engine_() / 4294967296.0); }
  int Below(int n) { return static_cast<int>(engine_() % static_cast<std::uint32_t>(n)); }

 private:
  std::mt19937 engine_;
};

// A piece of the centre line: a straight or a circular arc.
struct Piece {
  bool arc = false;
  double start = 0.0;   // lap distance where it begins
  double length = 0.0;
  double x0 = 0.0, z0 = 0.0, dx = 0.0, dz = 0.0;                     // straight
  double cx = 0.0, cz = 0.0, radius = 0.0, angle0 = 0.0, sign = 1.0;  // arc
};

struct Pose {
  double x, z, tx, tz, curvature;
};

Pose PoseOn(const Piece& piece, double s) {
  const double u = std::clamp(s - piece.start, 0.0, piece.length);
  if (!piece.arc) return {piece.x0 + piece.dx * u, piece.z0 + piece.dz * u, piece.dx, piece.dz, 0.0};
  const double angle = piece.angle0 + piece.sign * u / piece.radius;
  return {piece.cx + piece.radius * std::cos(angle), piece.cz + piece.radius * std::sin(angle),
          -piece.sign * std::sin(angle), piece.sign * std::cos(angle), piece.sign / piece.radius};
}

Pose PoseAt(const std::vector<Piece>& pieces, double length, double s) {
  s = std::fmod(s, length);
  if (s < 0.0) s += length;
  auto it = std::upper_bound(pieces.begin(), pieces.end(), s,
                             [](double value, const Piece& piece) { return value < piece.start; });
  if (it != pieces.begin()) --it;
  return PoseOn(*it, s);
}

// Circular moving average over +-half samples.
std::vector<double> Smoothed(const std::vector<double>& values, int half) {
  const int n = static_cast<int>(values.size());
  std::vector<double> out(values.size());
  double sum = 0.0;
  for (int k = -half; k <= half; ++k) sum += values[static_cast<std::size_t>(((k % n) + n) % n)];
  for (int i = 0; i < n; ++i) {
    out[static_cast<std::size_t>(i)] = sum / (2 * half + 1);
    sum -= values[static_cast<std::size_t>(((i - half) % n + n) % n)];
    sum += values[static_cast<std::size_t>((i + half + 1) % n)];
  }
  return out;
}

}  // namespace

RoadCourse::RoadCourse(std::uint32_t seed, int waypointCount, bool pitLane) {
  waypointCount = std::clamp(waypointCount, kMinWaypoints, kMaxWaypoints);
  // A layout whose corners come too tight or whose parts run too close is
  // thrown away for the next one drawn from the same seed.
  for (std::uint32_t attempt = 0; attempt < 1000; ++attempt)
    if (Build(seed * 2654435761u + attempt * 40503u + 1u, waypointCount, pitLane)) return;
}

bool RoadCourse::Build(std::uint32_t seed, int waypointCount, bool pitLane) {
  Random random(seed);
  main_.clear();
  pit_.clear();
  radii_.clear();
  pitEntry_ = pitExit_ = -1;

  // A star-shaped polygon: its corners in angle order around the middle, so
  // its edges never cross.
  const int corners = 8 + random.Below(5);
  std::vector<double> px(corners), pz(corners);
  for (int k = 0; k < corners; ++k) {
    const double angle = 2.0 * kPi * (k + random.Uniform(-0.25, 0.25)) / corners;
    const double radius = 430.0 * random.Uniform(0.5, 1.25);
    px[k] = radius * std::cos(angle);
    pz[k] = radius * std::sin(angle);
  }
  // Edge k runs from corner k to corner k + 1.
  std::vector<double> dx(corners), dz(corners), edge(corners);
  for (int k = 0; k < corners; ++k) {
    const int next = (k + 1) % corners;
    edge[k] = std::hypot(px[next] - px[k], pz[next] - pz[k]);
    dx[k] = (px[next] - px[k]) / edge[k];
    dz[k] = (pz[next] - pz[k]) / edge[k];
  }
  // Each corner becomes an arc tangent to both edges; tangent length t = r tan(turn / 2).
  static constexpr double kRadii[] = {28.0, 40.0, 55.0, 75.0, 100.0, 140.0, 190.0, 260.0};
  std::vector<double> turn(corners), tangent(corners), radius(corners);
  for (int k = 0; k < corners; ++k) {
    const int in = (k + corners - 1) % corners;
    turn[k] = std::atan2(dx[in] * dz[k] - dz[in] * dx[k], dx[in] * dx[k] + dz[in] * dz[k]);
    tangent[k] = kRadii[random.Below(8)] * std::tan(std::fabs(turn[k]) / 2.0);
  }
  for (int pass = 0; pass < 8; ++pass) {  // leave a straight on every edge
    for (int k = 0; k < corners; ++k) {
      const int next = (k + 1) % corners;
      const double limit = 0.75 * edge[k];
      const double sum = tangent[k] + tangent[next];
      if (sum > limit) {
        tangent[k] *= limit / sum;
        tangent[next] *= limit / sum;
      }
    }
  }
  for (int k = 0; k < corners; ++k) {
    if (std::fabs(turn[k]) < 0.02) return false;  // a corner that is no corner
    radius[k] = tangent[k] / std::tan(std::fabs(turn[k]) / 2.0);
    if (radius[k] < 15.0) return false;
  }

  std::vector<Piece> pieces;
  double s = 0.0;
  for (int k = 0; k < corners; ++k) {
    const int in = (k + corners - 1) % corners;
    const int next = (k + 1) % corners;
    Piece arc;
    arc.arc = true;
    arc.start = s;
    arc.radius = radius[k];
    arc.sign = turn[k] > 0.0 ? 1.0 : -1.0;
    arc.length = radius[k] * std::fabs(turn[k]);
    const double inX = px[k] - dx[in] * tangent[k];
    const double inZ = pz[k] - dz[in] * tangent[k];
    arc.cx = inX + arc.sign * radius[k] * -dz[in];
    arc.cz = inZ + arc.sign * radius[k] * dx[in];
    arc.angle0 = std::atan2(inZ - arc.cz, inX - arc.cx);
    pieces.push_back(arc);
    s += arc.length;
    radii_.push_back(radius[k]);

    Piece straight;
    straight.start = s;
    straight.x0 = px[k] + dx[k] * tangent[k];
    straight.z0 = pz[k] + dz[k] * tangent[k];
    straight.dx = dx[k];
    straight.dz = dz[k];
    straight.length = edge[k] - tangent[k] - tangent[next];
    pieces.push_back(straight);
    s += straight.length;
  }
  length_ = s;

  // Parts of the lap more than 150 m apart along it stay 60 m apart on the ground,
  // so neither road nor run-off overlaps.
  constexpr int kProbe = 400;
  std::vector<Pose> probe;
  for (int i = 0; i < kProbe; ++i) probe.push_back(PoseAt(pieces, length_, length_ * i / kProbe));
  for (int i = 0; i < kProbe; ++i) {
    for (int j = i + 1; j < kProbe; ++j) {
      const double along = std::min(j - i, kProbe - (j - i)) * length_ / kProbe;
      if (along > 150.0 && std::hypot(probe[i].x - probe[j].x, probe[i].z - probe[j].z) < 60.0) return false;
    }
  }

  // The start line lies a third of the way down the longest straight.
  std::size_t longest = 1;
  for (std::size_t i = 1; i < pieces.size(); i += 2)
    if (pieces[i].length > pieces[longest].length) longest = i;
  const double startOffset = pieces[longest].start + 0.35 * pieces[longest].length;

  const int n = waypointCount;
  const double spacing = length_ / n;
  const double phase1 = random.Uniform(0.0, 2.0 * kPi);
  const double phase2 = random.Uniform(0.0, 2.0 * kPi);
  auto elevation = [&](double distance) {
    const double u = distance / length_;
    return 3.0 * std::sin(2.0 * kPi * u + phase1) + 1.5 * std::sin(6.0 * kPi * u + phase2);
  };
  const double halfWidth = 5.5 + random.Uniform(0.0, 1.5);

  std::vector<double> inner(n), outer(n), extra(n);
  for (int i = 0; i < n; ++i) {
    const Pose pose = PoseAt(pieces, length_, startOffset + i * spacing);
    CoursePoint point;
    point.x = pose.x;
    point.z = pose.z;
    point.tangentX = pose.tx;
    point.tangentZ = pose.tz;
    point.perpX = -pose.tz;
    point.perpZ = pose.tx;
    point.curvature = pose.curvature;
    point.distance = i * spacing;
    point.y = elevation(point.distance);
    main_.push_back(point);
    const double sharpness = std::min(1.0, 45.0 * std::fabs(pose.curvature));
    extra[i] = 1.0 * sharpness;          // roads widen a little in corners
    outer[i] = 5.0 + 20.0 * sharpness;   // run-off grows outside a corner
    inner[i] = 3.0 + 3.0 * sharpness;
  }
  // Edges change smoothly over about 40 m either side.
  const int half = std::max(1, static_cast<int>(40.0 / spacing));
  const std::vector<double> extraS = Smoothed(extra, half);
  // Left-hand corners (positive curvature) run off to the right, along -perp.
  std::vector<double> right(n), left(n);
  for (int i = 0; i < n; ++i) {
    const bool leftHander = main_[i].curvature > 0.0;
    const bool straight = main_[i].curvature == 0.0;
    right[i] = straight ? 5.0 : (leftHander ? outer[i] : inner[i]);
    left[i] = straight ? 5.0 : (leftHander ? inner[i] : outer[i]);
  }
  const std::vector<double> rightS = Smoothed(right, half);
  const std::vector<double> leftS = Smoothed(left, half);
  for (int i = 0; i < n; ++i) {
    CoursePoint& point = main_[i];
    point.width0 = point.width1 = halfWidth + extraS[i];
    point.dwidth0 = point.width0 + rightS[i];
    point.dwidth1 = point.width1 + leftS[i];
  }

  if (pitLane) {
    // Beside the start straight on the right, from near its start to near its end.
    const Piece& straight = pieces[longest];
    const double entry = straight.start + 0.08 * straight.length;
    const double exit = straight.start + 0.92 * straight.length;
    auto lapIndex = [&](double at) {
      double relative = std::fmod(at - startOffset + length_, length_);
      return static_cast<int>(relative / spacing) % n;
    };
    pitEntry_ = lapIndex(entry);
    pitExit_ = (lapIndex(exit) + 1) % n;
    const int count = std::max(4, static_cast<int>((exit - entry) / std::max(spacing, 8.0)));
    const double offset = halfWidth + 14.0;
    for (int q = 0; q < count; ++q) {
      const double at = entry + (exit - entry) * q / (count - 1);
      const Pose pose = PoseAt(pieces, length_, at);
      CoursePoint point;
      point.tangentX = pose.tx;
      point.tangentZ = pose.tz;
      point.perpX = -pose.tz;
      point.perpZ = pose.tx;
      point.x = pose.x - point.perpX * offset;
      point.z = pose.z - point.perpZ * offset;
      point.distance = std::fmod(at - startOffset + length_, length_);
      point.y = elevation(point.distance);
      point.width0 = point.width1 = 4.0;
      point.dwidth0 = point.dwidth1 = 6.0;
      pit_.push_back(point);
    }
  }
  return true;
}

}  // namespace circuitcast
