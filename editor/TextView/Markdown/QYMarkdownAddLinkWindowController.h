#pragma once

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVariantAnimation;
class QWidget;

// The sheet that asks for a Markdown link, image or footnote. It only collects and checks the
// values; the editor builds and inserts the text. One controller serves an editor for its whole
// life: the values stay between presentations (cleared by the editor before each one, except the
// reference-style switch, which only closing the advanced area turns off), while each
// presentation gets a window of its own, shown window-modally on the editor's window.
class QYMarkdownAddLinkWindowController : public QObject {
    Q_OBJECT
public:
    enum Mode { LinkMode = 1, ImageMode = 2, FootnoteMode = 3 };

    explicit QYMarkdownAddLinkWindowController(QObject* parent = nullptr);
    ~QYMarkdownAddLinkWindowController() override;

    QString mainText() const { return m_mainText; }
    void setMainText(const QString& text);
    QString firstText() const { return m_firstText; }
    void setFirstText(const QString& text);
    QString secondText() const { return m_secondText; }
    void setSecondText(const QString& text);
    QString referenceIdentifier() const { return m_referenceIdentifier; }
    void setReferenceIdentifier(const QString& identifier);
    bool usesReferenceStyle() const { return m_usesReferenceStyle; }
    void setUsesReferenceStyle(bool uses);
    int mode() const { return m_mode; }
    void setMode(int mode);

    // With reference style, both the reference identifier and the main text are needed; without,
    // the main text. A null text is unset; an empty one is set.
    bool insertEnabled() const;
    void clearValues();

    // What the mode shows.
    QString mainTextLabel() const { return m_mainTextLabel; }
    QString firstTextLabel() const { return m_firstTextLabel; }
    QString firstTextPlaceholder() const { return m_firstTextPlaceholder; }
    bool advancedButtonHidden() const { return m_advancedButtonHidden; }
    int advancedAreaHeight() const { return m_advancedAreaHeight; }

    void toggleAdvancedArea();
    // Ends the sheet with 1, or beeps and keeps it open while the values are not enough.
    void insert();
    void cancel();

    // Shows the sheet on the window; the completion gets the return code (1 insert, 0 cancel).
    void beginSheet(QWidget* window, std::function<void(int returnCode)> completion);
    // The window shown now, or nullptr.
    QDialog* window() const { return m_window; }

    void setBeepHandler(std::function<void()> beep) { m_beep = std::move(beep); }

signals:
    void insertEnabledChanged(bool enabled);
    void valuesChanged();

private:
    void setUpLinkMode();
    void setUpImageMode();
    void setUpFootnoteMode();
    void setAdvancedAreaHeight(int height, bool animated);
    void valuesDidChange(bool insertEnabledBefore);
    void makeWindow(QWidget* parent);
    void updateWindow();

    QString m_mainText, m_firstText, m_secondText, m_referenceIdentifier;
    bool m_usesReferenceStyle = false;
    int m_mode = 0;
    QString m_mainTextLabel, m_firstTextLabel, m_firstTextPlaceholder;
    bool m_advancedButtonHidden = false;
    int m_advancedAreaHeight = 0;
    std::function<void()> m_beep;

    QPointer<QDialog> m_window;
    QLabel* m_mainLabel = nullptr;
    QLabel* m_firstLabel = nullptr;
    QLabel* m_secondLabel = nullptr;
    QLineEdit* m_mainField = nullptr;
    QLineEdit* m_firstField = nullptr;
    QLineEdit* m_secondField = nullptr;
    QLineEdit* m_referenceField = nullptr;
    QCheckBox* m_referenceBox = nullptr;
    QPushButton* m_advancedButton = nullptr;
    QPushButton* m_insertButton = nullptr;
    QWidget* m_advancedArea = nullptr;
    QPointer<QVariantAnimation> m_advancedAreaAnimation;
    QList<QGridLayout*> m_labelColumns;
};
