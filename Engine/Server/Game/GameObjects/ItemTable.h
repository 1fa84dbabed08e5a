#pragma once
// STAND-IN until the items land: the per-level reset of the item table.
inline void ResetItemTable() {}
