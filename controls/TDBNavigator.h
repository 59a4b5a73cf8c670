#pragma once

// A record navigator: a row of ten buttons that step through the table and start, store or undo
// a change of it. Each button calls one operation of the table, and only while the data source is
// linked to an open table. A button is enabled by these rules (all disabled while the table is
// closed or the navigator is disabled):
//
//   First, Prior   BOF is clear               Insert, Refresh  the table can be modified
//   Next, Last     EOF is clear               Edit             can be modified, not editing
//   Delete         can be modified, BOF and   Post, Cancel     can be modified, editing
//                  EOF not both set
//
// where editing is the edit or insert state. First to Last and Delete are worked out again on
// every record-changed notification, the others when editing starts or ends, and all of them
// when the table opens or closes.
//
// Held down, Prior and Next step again after InitialRepeatPause and then every RepeatPause while
// the pointer is over them. The navigator never takes the keyboard focus. Its buttons show the
// navigator's own pointer.
#include "TDataLink.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <array>

class TDataSource;
class TNavButton;

class TDBNavigator : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString DataSourceName READ DataSourceName WRITE setDataSourceName)
    Q_PROPERTY(TButtonSet VisibleButtons READ VisibleButtons WRITE setVisibleButtons)
    Q_PROPERTY(bool ConfirmDelete READ ConfirmDelete WRITE setConfirmDelete)
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE setShowHint)
    Q_PROPERTY(QStringList Hints READ Hints WRITE setHints)

public:
    enum TNavigateBtn {
        nbFirst,
        nbPrior,
        nbNext,
        nbLast,
        nbInsert,
        nbDelete,
        nbEdit,
        nbPost,
        nbCancel,
        nbRefresh
    };
    Q_ENUM(TNavigateBtn)
    static constexpr int ButtonCount = nbRefresh + 1;

    enum TButtonSetFlag {
        bsFirst = 1 << nbFirst,
        bsPrior = 1 << nbPrior,
        bsNext = 1 << nbNext,
        bsLast = 1 << nbLast,
        bsInsert = 1 << nbInsert,
        bsDelete = 1 << nbDelete,
        bsEdit = 1 << nbEdit,
        bsPost = 1 << nbPost,
        bsCancel = 1 << nbCancel,
        bsRefresh = 1 << nbRefresh,
        bsAll = (1 << ButtonCount) - 1
    };
    Q_DECLARE_FLAGS(TButtonSet, TButtonSetFlag)
    Q_FLAG(TButtonSet)

    static constexpr int InitialRepeatPause = 400; // ms from pressing Prior or Next to a step
    static constexpr int RepeatPause = 100;        // ms between further steps

    explicit TDBNavigator(QWidget* parent = nullptr);
    ~TDBNavigator() override;

    // The name of the data source in the window's stored layout; the window resolves it.
    QString DataSourceName() const { return m_dataSourceName; }
    void setDataSourceName(const QString& name) { m_dataSourceName = name; }
    TDataSource* DataSource() const { return m_link.DataSource(); }
    void setDataSource(TDataSource* dataSource);

    TButtonSet VisibleButtons() const { return m_visibleButtons; }
    void setVisibleButtons(TButtonSet buttons);
    // Asks before Delete when on.
    bool ConfirmDelete() const { return m_confirmDelete; }
    void setConfirmDelete(bool confirm) { m_confirmDelete = confirm; }
    bool ShowHint() const { return m_showHint; }
    void setShowHint(bool show);
    // One hint per button in button order; a missing or empty one keeps the button's own.
    QStringList Hints() const { return m_hints; }
    void setHints(const QStringList& hints);

    QWidget* Button(TNavigateBtn button) const;
    // What the button does, in the windows' language: its name for a screen reader.
    static QString ButtonName(TNavigateBtn button);
    // Calls the button's operation, as a click on it does. An error of the operation propagates;
    // a click hands it to the application's error box.
    void BtnClick(TNavigateBtn button);

    // The auto-repeat's pauses; tests shorten them.
    void setRepeatPauses(int initialMs, int repeatMs);
    const QTimer& RepeatTimer() const { return m_repeatTimer; }
    // What the repeat timer does when it fires: one more step while the button is held down with
    // the pointer over it. A failed step stops the repeat and forgets the press; its error
    // propagates, and the timer hands it to the application's error box.
    void RepeatTimerExpired();

    QSize sizeHint() const override;

signals:
    // After a button's operation succeeded.
    void Click(TDBNavigator::TNavigateBtn button);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    class DataLink : public TDataLink {
    public:
        explicit DataLink(TDBNavigator& navigator) : m_navigator(navigator) {}
        void StateChanged() override { m_navigator.dataStateChanged(); }
        void RecordChanged() override { m_navigator.updateNavButtons(); }

    private:
        TDBNavigator& m_navigator;
    };

    void buttonPressed(TNavigateBtn button);
    void buttonReleased(TNavigateBtn button, bool over);
    void stopRepeat();
    void dataStateChanged();
    void updateAllButtons();
    void updateNavButtons();
    void updateEditButtons();
    bool isActive() const;
    bool isEditing() const;
    bool canModify() const;
    bool confirmDelete();
    void layoutButtons();
    void applyHints();
    QString hint(TNavigateBtn button) const;

    DataLink m_link{*this};
    std::array<TNavButton*, ButtonCount> m_buttons{};
    QString m_dataSourceName;
    TButtonSet m_visibleButtons = bsAll;
    bool m_confirmDelete = false;
    bool m_showHint = false;
    QStringList m_hints;
    bool m_wasActive = false;
    bool m_wasEditing = false;

    QTimer m_repeatTimer;
    TNavigateBtn m_repeatButton = nbNext;
    int m_initialRepeatPause = InitialRepeatPause;
    int m_repeatPause = RepeatPause;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TDBNavigator::TButtonSet)
