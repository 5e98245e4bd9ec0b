#pragma once

// Building the whole catalog as one snapshot from the tables, and the load
// that the page asks for once at start.

#include "app/app.hpp"
#include "catalog_db/connection.hpp"
#include "catalog_db/dto_json.hpp"
#include "catalog_db/image_store.hpp"

namespace brivanta::catalog_db {

// The snapshot of the tables, without the image index; reads only. The
// caller holds a transaction so that every table is read at one moment.
Result<CatalogSnapshotDto> build_catalog_snapshot(CatalogConnection& connection);

// What catalog_load_snapshot answers: the root playlist made sure of, the
// snapshot built, references whose file is gone blanked, the image index
// added, all in one transaction of a fresh connection.
Result<CatalogSnapshotDto> load_catalog_snapshot(CatalogConnection& connection, const ImageStore& store);

}  // namespace brivanta::catalog_db
