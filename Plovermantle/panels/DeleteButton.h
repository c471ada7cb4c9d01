#pragma once

#include <QAbstractButton>
#include <functional>

// The round red button with a white cross in the corner of a page card. Its owner hands it a new
// action whenever the owner's inputs change (a row whose index moved deletes its new index); the
// button itself stays, and a click runs the latest action once.
class DeleteButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit DeleteButton(std::function<void()> action, QWidget *parent = nullptr);

    void setAction(std::function<void()> action) { m_action = std::move(action); }

    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_action;
};
