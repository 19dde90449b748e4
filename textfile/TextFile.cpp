#include "textfile/TextFile.h"
