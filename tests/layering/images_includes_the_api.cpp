// Must not build: the picture decoders know nothing of the node's API that fetches their pictures.
#include "api/image_fetch.hpp"
