/*
 * Creates the one shared set of services on first use.
 */
#include "quickaccess/QuickAccessServices.h"

QuickAccessServices& QuickAccessServices::shared() {
    static QuickAccessServices services;
    return services;
}
