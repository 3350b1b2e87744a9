#pragma once

#include <QLabel>

// A label that wraps its text at its width, inside a word when a word (an e-mail address, say)
// is longer than a line, so a long address is shown whole instead of cut off.
class WrapAnywhereLabel : public QLabel {
public:
    // The text is laid out as plain text, never read as markup.
    explicit WrapAnywhereLabel(const QString& text, QWidget* parent = nullptr)
        : QLabel(text, parent) {
        setTextFormat(Qt::PlainText);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out for lines of width pixels; gives the height it needs.
    int lay_out(class QTextLayout& layout, int width) const;
};
