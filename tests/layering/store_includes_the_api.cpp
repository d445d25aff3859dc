// Builds: the store layer uses the API calls below it.
#include "api/client_entries.hpp"
