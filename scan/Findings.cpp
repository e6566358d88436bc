#include "scan/Findings.h"

namespace vx {

FindingLog ScanFindings;

} // namespace vx
