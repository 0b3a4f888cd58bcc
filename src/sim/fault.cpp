/*
 * Translates faults to and from their names and turns a finished reply into timed pieces for the
 * wire. PlanReply first chooses the bytes for the fault, then gives each part its delay in one
 * shared loop. FaultActs tells separately whether the command is to be carried out, so the two
 * switches of behaviour must agree for each fault.
 */
#include "sim/fault.h"

#include <array>
#include <stdexcept>
#include <utility>

#include "protocol/framing.h"

namespace kolvar::sim {
namespace {

constexpr std::array<std::pair<Fault, std::string_view>, 6> kNames{{
    {Fault::kNone, "none"},
    {Fault::kSilent, "silent"},
    {Fault::kQuestion, "question"},
    {Fault::kGarbage, "garbage"},
    {Fault::kPieces, "pieces"},
    {Fault::kDrop, "drop"},
}};

constexpr std::size_t kPieceCount = 3;

}  // namespace

std::string_view FaultName(Fault fault) {
  for (const auto& [f, name] : kNames) {
    if (f == fault) return name;
  }
  return "none";
}

Fault FaultFromName(std::string_view name) {
  std::string names;
  for (const auto& [f, n] : kNames) {
    if (n == name) return f;
    names += (names.empty() ? "" : ", ") + std::string(n);
  }
  throw std::invalid_argument("unknown fault \"" + std::string(name) +
                              "\" (one of " + names + ")");
}

bool FaultActs(Fault fault) {
  return fault == Fault::kNone || fault == Fault::kPieces ||
         fault == Fault::kDrop;
}

ReplyPlan PlanReply(Fault fault, const std::string& reply,
                    const std::optional<SerialTiming>& timing) {
  std::vector<std::string> parts;
  ReplyPlan plan;
  switch (fault) {
    case Fault::kNone: parts.push_back(reply); break;
    case Fault::kSilent: break;
    case Fault::kQuestion:
      parts.push_back(std::string{tqs::kLf, '?', tqs::kCr, tqs::kEtx});
      break;
    case Fault::kGarbage: parts.emplace_back(kGarbage); break;
    case Fault::kPieces: {
      // Rounded up so that no fourth piece is left over: 10 bytes give a size of 4 and pieces of
      // 4, 4 and 2. An empty reply gives size 0, but then the loop does not run.
      const std::size_t size = (reply.size() + kPieceCount - 1) / kPieceCount;
      for (std::size_t at = 0; at < reply.size(); at += size) {
        parts.push_back(reply.substr(at, size));
      }
      break;
    }
    case Fault::kDrop:
      // Half is rounded down: of 9 bytes, 4 are sent.
      parts.push_back(reply.substr(0, reply.size() / 2));
      plan.hang_up = true;
      break;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    ReplyPiece piece;
    // The gap comes on top of the wire time, and the first piece has no gap before it.
    if (i > 0) piece.delay += kPieceGap;
    if (timing) piece.delay += timing->WireTime(parts[i].size());
    piece.bytes = std::move(parts[i]);
    plan.pieces.push_back(std::move(piece));
  }
  return plan;
}

}  // namespace kolvar::sim
