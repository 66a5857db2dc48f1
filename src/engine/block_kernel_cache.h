// Kernels between the qmc points and the candidate blocks of the strict mode,
// kept from one scored design to the next. A swap changes two rows of the design
// and the chains of consecutive designs mostly grow alike, so the block
// evaluated at a given step and end of a chain usually differs from the one
// evaluated there for the previous design in those two rows only.
#ifndef VORKA_ENGINE_BLOCK_KERNEL_CACHE_H
#define VORKA_ENGINE_BLOCK_KERNEL_CACHE_H

#include <cstddef>
#include <vector>

#include "base/vorka_arma.h"
#include "kernel/kept_kernels.h"

namespace vorka {

class BlockKernelCache {
 public:
  // At most this many doubles are kept over all positions (1 GiB): beyond it a
  // position keeps nothing and its caller computes the kernels, so that keeping
  // them never multiplies what a large call needs.
  static constexpr std::size_t kMostDoubles = std::size_t(1) << 27;

  // `qmc` (m x d) must outlive the cache; beta as in the engine's state.
  BlockKernelCache(const arma::mat& qmc, double beta,
                   std::size_t most_doubles = kMostDoubles)
      : qmc_(qmc), beta_(beta), most_doubles_(most_doubles) {}
  BlockKernelCache(const BlockKernelCache&) = delete;
  BlockKernelCache& operator=(const BlockKernelCache&) = delete;

  // The B x m kept kernels (see KeptKernels) of `block` (B x d), so that a
  // point's kernels with the block lie side by side. `position` names where in
  // a chain the block is evaluated (one set is kept per position): rows equal
  // bit for bit to the block last seen there keep their kernels. Returns
  // nullptr, keeping nothing, when the position's matrices would take the cache
  // past its limit or there is no memory for them; the caller then computes the
  // kernels itself.
  const arma::mat* kernels(std::size_t position, const arma::mat& block);

 private:
  // Doubles held by every position.
  std::size_t kept_doubles() const;

  const arma::mat& qmc_;
  const double beta_;
  const std::size_t most_doubles_;
  std::vector<KeptKernels> entries_;
  arma::vec row_;  // m: one block row's kernels, computed contiguously
};

}  // namespace vorka

#endif
