// Backing large matrices with huge pages where the system offers them.
#ifndef VORKA_BASE_HUGE_PAGES_H
#define VORKA_BASE_HUGE_PAGES_H

#include "base/vorka_arma.h"

namespace vorka {

// Asks the kernel to back the large matrix M with huge pages where it can: solved
// columns span tens of megabytes that are all written, and faulting them in 4 KiB
// at a time can cost as much as the whole computation on a virtual machine. Only
// whole 2 MiB pages inside M are advised (a hint; Linux only); nothing changes
// elsewhere.
void advise_huge_pages(arma::mat& M);

}  // namespace vorka

#endif
