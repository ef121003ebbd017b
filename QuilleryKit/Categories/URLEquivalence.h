#pragma once

#include <QUrl>

#include <cstddef>

// Loose equality of URLs: two URLs are equivalent when they are equal, or when their schemes and
// hosts match ignoring letter case and their paths, ports and queries match exactly. User, password
// and fragment play no part. A component missing from both URLs matches; one missing from only one
// of them does not.
bool isEquivalentToURL(const QUrl& url, const QUrl& other);

// A hash that agrees with isEquivalentToURL: equivalent URLs hash alike.
size_t equivalentHash(const QUrl& url);
