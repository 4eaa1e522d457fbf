#pragma once

namespace norvane {

// The version of the contract for the run log's records and the --json
// objects (docs/schemas/), carried in each as "schema_version": MAJOR.MINOR.
// A member added is a new minor version; a member renamed, removed or given
// another meaning is a new major one.
inline constexpr const char kSchemaVersion[] = "1.1";

}  // namespace norvane
