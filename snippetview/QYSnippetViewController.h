#pragma once

#include "library/QYSnippet.h"

#include <QWidget>

class QYSnippetViewController : public QWidget {
    Q_OBJECT
public:
    explicit QYSnippetViewController(QWidget* parent = nullptr);

    QYSnippet::Ptr displayedSnippet() const { return m_displayedSnippet; }
    QYSnippetPart::Ptr displayedPart() const { return m_displayedPart; }

private:
    QYSnippet::Ptr m_displayedSnippet;
    QYSnippetPart::Ptr m_displayedPart;
};
