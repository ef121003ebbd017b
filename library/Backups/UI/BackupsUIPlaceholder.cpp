#include "library/Backups/UI/BackupsUIPlaceholder.h"
