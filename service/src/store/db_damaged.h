// The error of a database file found damaged (or not a database at all), so that whoever
// reports it can say so rather than give a general failure.
#pragma once

#include "store/db.h"

namespace tarvel {

struct DbDamaged : DbError {
  using DbError::DbError;
};

}  // namespace tarvel
