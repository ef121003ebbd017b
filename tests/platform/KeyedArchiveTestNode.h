/*
 * A graph node that writes itself to a keyed archive and can be rebuilt from one. encodeWithCoder
 * and decode mirror each other key by key, so a field added to one has to be added to the other.
 * Empty optional fields are left out when writing, and decode relies on absent keys giving empty
 * defaults. registry ties the archived class name to decode.
 */
#pragma once

#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <gtest/gtest.h>

#include <memory>

// A model class for the archive tests, shaped like the fixtures the Python writer produces.
class TestNode : public platform::KeyedCoding {
public:
    QString title;
    qint64 count = 0;
    bool flag = false;
    double ratio = 0;
    qint64 big = 0;
    QDateTime created;
    QByteArray blob;
    QList<std::shared_ptr<TestNode>> children;
    // May point at a node that is also in children. The reference is strong, so a cycle of nodes
    // would not be freed.
    std::shared_ptr<TestNode> favourite;
    platform::ArchiveValue info;
    QString dollar;
    // Not stored as a value of its own: it is the presence of the key missing in the archive.
    bool hasMissingKey = false;

    // Must match the name used in registry, or decode is not found for archived nodes.
    QString archiveClassName() const override { return QStringLiteral("QYTestNode"); }

    void encodeWithCoder(platform::KeyedArchiver& coder) const override {
        coder.encodeString(title, QStringLiteral("title"));
        coder.encodeInteger(count, QStringLiteral("count"));
        coder.encodeBool(flag, QStringLiteral("flag"));
        coder.encodeDouble(ratio, QStringLiteral("ratio"));
        coder.encodeInteger(big, QStringLiteral("big"));
        coder.encodeDate(created, QStringLiteral("created"));
        coder.encodeData(blob, QStringLiteral("blob"));
        if (!children.isEmpty()) {
            QList<platform::ArchiveValue> list;
            for (const auto& child : children)
                list.append(child);
            coder.encodeObject(
                platform::ArchiveValue::array(list, platform::ArchiveValue::Mutability::Mutable),
                QStringLiteral("children"));
        }
        if (favourite)
            coder.encodeObject(favourite, QStringLiteral("favourite"));
        if (!info.isNull())
            coder.encodeObject(info, QStringLiteral("info"));
        // Writes a null, so the key exists without content.
        if (hasMissingKey)
            coder.encodeObject({}, QStringLiteral("missing"));
        // Tests for null and not for empty, so an empty string that is not null is still written.
        if (!dollar.isNull())
            coder.encodeString(dollar, QStringLiteral("$dollar"));
    }

    static std::shared_ptr<TestNode> decode(platform::KeyedUnarchiver& coder) {
        auto node = std::make_shared<TestNode>();
        node->title = coder.decodeString(QStringLiteral("title"));
        node->count = coder.decodeInteger(QStringLiteral("count"));
        node->flag = coder.decodeBool(QStringLiteral("flag"));
        node->ratio = coder.decodeDouble(QStringLiteral("ratio"));
        node->big = coder.decodeInteger(QStringLiteral("big"));
        node->created = coder.decodeDate(QStringLiteral("created"));
        node->blob = coder.decodeData(QStringLiteral("blob"));
        node->children = coder.decodeObject(QStringLiteral("children")).toObjectList<TestNode>();
        node->favourite = coder.decodeObjectOfClass<TestNode>(QStringLiteral("favourite"));
        node->info = coder.decodeObject(QStringLiteral("info"));
        node->hasMissingKey = coder.containsValue(QStringLiteral("missing"));
        node->dollar = coder.decodeString(QStringLiteral("$dollar"));
        return node;
    }

    // Returned by value, so a test can add classes of its own without affecting others.
    static platform::KeyedUnarchiver::ClassRegistry registry() {
        platform::KeyedUnarchiver::ClassRegistry classes;
        classes.registerClass(QStringLiteral("QYTestNode"), &TestNode::decode);
        return classes;
    }
};
