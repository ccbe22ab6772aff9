// Contacts tab benchmark, each list against a plain Qt baseline in the same run and window size
// (300x700, offscreen):
//  - the directory tree of 100,000 people in 800 branches, built in memory, in the directory
//    page: opening and closing a branch of 20,000 people (the call to the window repainted),
//    then scrolling the open tree a page and 3 px at a time (each step to painted), and how many
//    row views the table keeps against the rows that fit; against the same tree in a
//    QStandardItemModel shown by a QTreeView;
//  - the personal address book of 10,000 contacts in sections by pinyin initial: the page given
//    the contacts until painted, the sections alone, and in picker mode a new set of 5,000
//    picked people; against the same sections filled into a QStandardItemModel in a QListView;
//  - the create-chat window over the same tree, warm (already built by the contacts tab): made,
//    given a new-group request and shown until painted (600x500), against the contacts tab's
//    own directory page shown over the same tree; and ticking the branch of 20,000 people in its
//    picker, which the limit of 499 refuses from the branch's count.
// Every figure is a counter in milliseconds; a table of them all follows at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QListView>
#include <QMap>
#include <QMessageBox>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "QBBenchStats.h"
#include "QBBenchUi.h"
#include "contacts/QBContactCacheManager.h"
#include "contacts/QBContactContext.h"
#include "contacts/QBContactsSetup.h"
#include "contacts/QBEnterpriseAddressManager.h"
#include "foundation/QBLog.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/contacts/QBContatctEnterpriseAddressNodeModel.h"
#include "ui/contacts/QBContactCreateChatContainerViewController.h"
#include "ui/contacts/QBContactListContainerViewController.h"
#include "ui/contacts/QBContactListEnterpriseAddressViewController.h"
#include "ui/contacts/QBContactListPersonAddressViewController.h"
#include "ui/contacts/QBCreateChatWindow.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBSheet.h"
#include "ui/shell/QBCreateChatRequest.h"

namespace {

// Times contact lists and the create-chat window against plain Qt views or a simpler page, on data
// built in memory. One shared fixture object holds the generated directory, the personal contacts
// and the two directory windows; accessors build each on first use, so a benchmark can also run
// alone. The benchmarks first bring their view into a known state, then time a change together
// with its repaint and call settle() with the timer read. Samples become percentiles that go to
// the benchmark's counters and to rows of the closing table, where both sides meet by using the
// same row text. main must create the application first, then the fixtures, and set the global
// pointer before the run starts.
constexpr int kPeople = 100000;
constexpr int kRoots = 20;
constexpr int kSubBranchesPerRoot = 39;  // 20 + 20 * 39 = 800 branches
constexpr int kBigBranchPeople = 20000;
// People of the first top-level branch itself, listed above the big branch.
constexpr int kFirstRootPeople = 8;
constexpr int kPersonalContacts = 10000;
// Size of each of the two picked sets. It is half of the personal contacts, so the two sets can be
// disjoint and still fill up.
constexpr int kPicked = 5000;
// Open and close pairs in one run. The page's own benchmark may stop earlier, see kRepeatLimitMs.
constexpr int kToggles = 15;
constexpr double kRepeatLimitMs = 1000;
constexpr int kShows = 10;
constexpr int kTicks = 50;
constexpr int kScrollSteps = 1500;
constexpr int kSmallStep = 3;
const QString kAccount = QStringLiteral("bench.user@corp.example.com");
// Generated sub-branch ids start at b1001 and top-level ids end at b20, so this id cannot collide
// with either.
const QString kBigBranchId = QStringLiteral("b1000");

// Aims.
constexpr double kOpenAimMs = 30;
constexpr double kScrollP99AimMs = 6;
constexpr double kShowAimMs = 100;
constexpr double kTickAimMs = 1;
constexpr double kCreateChatOpenAimMs = 300;
constexpr double kBranchRefusalAimMs = 50;
constexpr int kCreateChatOpens = 5;

using Node = QBContatctEnterpriseAddressNodeModel::Node;
using Nodes = QList<Node>;
using Contact = std::shared_ptr<QBContactModel>;
using Stats = QBBenchStats::Percentiles;
using namespace QBBenchUi;

// ---- Names ------------------------------------------------------------------------------------

// Surnames whose pinyin initials cover every letter a Chinese name can start with.
const QStringList kSurnames{"安", "白", "陈", "丁",   "鄂", "方", "高", "黄", "江", "孔",
                            "李", "马", "倪", "欧阳", "潘", "钱", "任", "孙", "唐", "王",
                            "徐", "杨", "张", "赵",   "周", "吴", "刘", "郭", "林", "何"};
// Picked with i / 5 while the surname moves with i, so neighbouring people share a given name but
// not a surname.
const QStringList kGivenNames{"伟",   "芳",   "娜",   "敏",   "静",   "丽",   "强",
                              "磊",   "军",   "洋",   "勇",   "艳",   "杰",   "娟",
                              "涛",   "明",   "超",   "秀英", "霞",   "平",   "刚",
                              "桂英", "子涵", "浩然", "思远", "雨萱", "宇航", "梓萌"};
// First names for every letter A to Z.
const QStringList kFirstNames{"Alice",  "Bruno",  "Carmen",  "David", "Emma",  "Farid", "Grace",
                              "Hugo",   "Ingrid", "Jonas",   "Kenji", "Laura", "Mateo", "Nora",
                              "Oscar",  "Priya",  "Quentin", "Rosa",  "Sven",  "Tomás", "Ulla",
                              "Victor", "Wendy",  "Xavier",  "Yara",  "Zoe"};
const QStringList kLastNames{"Martin", "Schmidt", "García", "Rossi",    "Nakamura", "Okafor",
                             "Dubois", "Novak",   "Silva",  "Kowalski", "Andersen", "Müller"};

// Two people in three have a Chinese name, one a Latin name.
QString personName(int i) {
    // Worked cases: i = 8 leaves 2, so first name 8 / 3 = 2 and last name 8 / 7 = 1 give "Carmen
    // Schmidt"; i = 10 leaves 1, so surname 10 and given name 10 / 5 = 2 give "李娜". The name
    // depends on i alone, which keeps runs comparable.
    if (i % 3 == 2) {
        return kFirstNames[(i / 3) % kFirstNames.size()] + QLatin1Char(' ') +
               kLastNames[(i / 7) % kLastNames.size()];
    }
    return kSurnames[i % kSurnames.size()] + kGivenNames[(i / 5) % kGivenNames.size()];
}

// Pads the number to six digits, so 42 gives user000042 and sorting addresses as text equals
// sorting them by number, up to 999999.
QString personAddress(int i) {
    return QStringLiteral("user%1@corp.example.com").arg(i, 6, 10, QLatin1Char('0'));
}

// ---- The directory -----------------------------------------------------------------------------

struct Directory {
    // Only the top-level branches; everything else hangs below them through each node's own child
    // list.
    Nodes roots;
    int people = 0;
    int branches = 0;
};

// Gives a branch without people or counts. makeDirectory() fills in both later, once it is known
// who sits where.
Node makeBranch(const QString& id, const QString& name, const QString& parentId, qint64 sortId) {
    QBBranchInfo info;
    info.setBranchId(id);
    info.setName(name);
    info.setParentId(parentId);
    info.setSortId(sortId);
    return QBContatctEnterpriseAddressNodeModel::branchNode(std::move(info));
}

// Appends count new people to the branch. next is the running number of the whole directory and is
// advanced by reference, so successive calls continue the numbering and no address is given out
// twice.
void addPeople(const Node& branch, int count, int& next) {
    const QString branchId = branch->branchInfo()->branchId();
    // A reference into the branch itself: a copy of the list would take the people and leave the
    // branch empty.
    Nodes& children = *branch->nodes();
    children.reserve(children.size() + count);
    for (int k = 0; k < count; ++k, ++next) {
        auto contact = std::make_shared<QBContactModel>();
        contact->setAccount(personAddress(next));
        contact->setEnterpriseUserName(personName(next));
        contact->setIsCompanyUser(true);
        // False for every fourth person (0, 4, 8 and so on), so the rows hold a mix of both
        // states.
        contact->setQuillaFlag(next % 4 != 0);
        QBBranchEmplyoeeInfo link;
        link.setBranch_id(branchId);
        // Reads the address from the contact before the contact is moved into the node below.
        link.setEmail(contact->account());
        children.append(QBContatctEnterpriseAddressNodeModel::employeeNode(
            std::move(link), std::move(contact), branchId));
    }
}

// Works on a copy of the branch info and puts it back whole, so the id, name, parent and sort
// number survive. Existing counts are overwritten, not added to.
void setCounts(const Node& branch, qint64 people, qint64 subBranches) {
    QBBranchInfo info = *branch->branchInfo();
    info.setEmplyoeesCnt(people);
    info.setSubBranchCnt(subBranches);
    branch->setBranchInfo(std::move(info));
}

// 20 top-level branches of 39 sub-branches each. The first top-level branch lists a few people
// of its own, then the big branch (its first sub-branch); everybody else is spread evenly.
Directory makeDirectory() {
    Directory directory;
    // The branches that share the remaining people: all but the first top-level branch and the big
    // one, so 800 - 2 = 798. A Node is a handle, so people added through this list also show up in
    // the tree below.
    std::vector<Node> others;
    std::vector<std::pair<Node, std::vector<Node>>> tree;
    for (int r = 0; r < kRoots; ++r) {
        const QString rootName = r % 2 == 0 ? QStringLiteral("华东区域 %1").arg(r)
                                            : QStringLiteral("Region %1 Operations").arg(r);
        Node root = makeBranch(QStringLiteral("b%1").arg(r + 1), rootName,
                               QBBranchInfo::kTopLevelParentId, r);
        std::vector<Node> subs;
        for (int s = 0; s < kSubBranchesPerRoot; ++s) {
            // For r = 2 and s = 5 this gives b1206. Each top-level branch has a block of 100 ids
            // and uses 39 of them, so blocks do not overlap. The big branch takes its fixed id
            // instead.
            const QString id =
                r == 0 && s == 0 ? kBigBranchId : QStringLiteral("b%1").arg(1001 + r * 100 + s);
            const QString name = r == 0 && s == 0 ? QStringLiteral("客户服务中心 Customer Care")
                                 : s % 2 == 0     ? QStringLiteral("研发部 %1").arg(s)
                                                  : QStringLiteral("Sales Team %1").arg(s);
            subs.push_back(makeBranch(id, name, root->branchInfo()->branchId(), s));
        }
        if (r != 0) {
            others.push_back(root);
        }
        // Starts at 1 in the first top-level branch to leave out the big branch, which gets its
        // people separately.
        for (size_t s = r == 0 ? 1 : 0; s < subs.size(); ++s) {
            others.push_back(subs[s]);
        }
        // root and subs are moved from here, so their handles have to be copied into the shared
        // list before this.
        tree.emplace_back(std::move(root), std::move(subs));
    }
    int next = 0;
    // These two calls come first, so the first top-level branch holds people 0 to 7 and the big
    // branch people 8 to 20007.
    addPeople(tree[0].first, kFirstRootPeople, next);
    addPeople(tree[0].second[0], kBigBranchPeople, next);
    const int rest = kPeople - next;
    // 79,992 people remain for 798 branches: base is 100 and extra is 192, so the first 192
    // branches get 101 and the others 100. The total comes to exactly kPeople.
    const int base = rest / static_cast<int>(others.size());
    const int extra = rest % static_cast<int>(others.size());
    for (size_t k = 0; k < others.size(); ++k) {
        addPeople(others[k], base + (static_cast<int>(k) < extra ? 1 : 0), next);
    }
    // Employees first, then the sub-branches; counts as the server gives them.
    for (auto& [root, subs] : tree) {
        // People in the sub-branches of this top-level branch, added to its own people for its
        // total.
        qint64 below = 0;
        for (const Node& sub : subs) {
            const auto own = static_cast<qint64>(sub->nodes()->size());
            setCounts(sub, own, 0);
            below += own;
            // Appending the sub-branches after the people puts them behind the people in the child
            // list. DirectoryTree::bigBranch() depends on that order to find the big branch by its
            // row.
            root->nodes()->append(sub);
        }
        // The child list now holds people and sub-branches together, so the 39 sub-branches are
        // taken off again. For the first top-level branch this is 47 - 39 = 8 own people, and its
        // total is 8 + 20,000 + 38 * 101 = 23,846.
        const qint64 own = static_cast<qint64>(root->nodes()->size()) - kSubBranchesPerRoot;
        setCounts(root, own + below, kSubBranchesPerRoot);
        directory.roots.append(root);
    }
    directory.people = next;
    directory.branches = kRoots * (1 + kSubBranchesPerRoot);
    return directory;
}

struct DirectoryPage;
struct DirectoryTree;

// What the benchmarks share, made on first use and dropped before the application goes.
struct Fixtures {
    std::unique_ptr<Directory> directory;
    std::unique_ptr<QList<Contact>> personal;
    std::unique_ptr<DirectoryPage> page;
    std::unique_ptr<DirectoryTree> tree;
    // Defined further down, after DirectoryPage and DirectoryTree: a unique_ptr cannot delete a
    // type that is still incomplete here.
    ~Fixtures();
};
// Points at a local of main. The accessors dereference it without a check, so it must be set
// before any of them is called.
Fixtures* g_fixtures = nullptr;

// Builds the tree on the first call and returns the same one afterwards. Callers call it before
// they start a timer, or time work that follows an earlier call, so building stays out of the
// measured spans.
const Directory& directory() {
    if (!g_fixtures->directory) {
        g_fixtures->directory = std::make_unique<Directory>(makeDirectory());
    }
    return *g_fixtures->directory;
}

// The same tree as items, each with its name as text.
void appendItems(QStandardItem* parent, const Nodes& nodes) {
    QList<QStandardItem*> items;
    items.reserve(nodes.size());
    for (const Node& node : nodes) {
        if (node->isBranch()) {
            auto* item = new QStandardItem(node->branchInfo()->name());
            // The branch is filled while it is still detached from any model, so deeper levels
            // raise no model signals. Only the outermost call, on the invisible root, reaches the
            // model, with whole subtrees at once.
            appendItems(item, *node->nodes());
            items.append(item);
        } else {
            items.append(new QStandardItem(node->contactModel()->displayName()));
        }
    }
    // One call per level: the model announces the rows once.
    parent->appendRows(items);
}

// ---- The directory page ------------------------------------------------------------------------

// The directory page over the in-memory tree: its tree manager has no storage (its first read
// logs that there is no database) and its sync never answers, so the tree shown is only ever
// the one given.
struct DirectoryPage {
    // Members are destroyed in reverse order: window, page, manager, caches. The manager's
    // callback hands out a pointer to caches and the page holds a pointer to the manager, so keep
    // this order. The callback also captures this, so the object must stay where it was made; the
    // fixture holds it by pointer.
    QBContactCacheManager caches;
    QBEnterpriseAddressManager manager{[this](const QBAccount&) {
        QBContactContext context;
        context.caches = &caches;
        return context;
    }};
    std::unique_ptr<QBContactListEnterpriseAddressViewController> page;
    std::unique_ptr<QWidget> window;

    DirectoryPage() {
        QBContactListEnvironment environment;
        auto account = std::make_shared<QBAccount>();
        account->setEmail(kAccount);
        environment.search.account = account;
        environment.addressManager = &manager;
        environment.synchronizeDirectory = [](QBContactListEnvironment::Done,
                                              QBContactListEnvironment::Failure) {};
        environment.fetchContactInfo = [](const QString&, QBContactListEnvironment::Done,
                                          QBContactListEnvironment::Failure) {};
        page = std::make_unique<QBContactListEnterpriseAddressViewController>(environment);
        window = makeWindow(page->view());
        // Gives the page its tree directly. Painting and settling once here keeps the cost of the
        // first display out of the benchmarks' timings.
        page->setDatas(directory().roots);
        repaintNow(window.get());
        settle();
    }

    QBBaseTableView* table() { return page->tableView(); }
    // A negative result means the branch has no row at present, for instance because its parent is
    // closed.
    int rowOf(const QString& id) const { return page->outline().rowOfBranch(id); }
    // A branch without a row counts as closed, even if it would show open once its parent is
    // opened.
    bool isOpen(const QString& id) const {
        const int row = rowOf(id);
        return row >= 0 && page->outline().isExpanded(page->outline().rowAt(row).node);
    }
    // Does nothing when the branch is already in the wanted state or has no row. To open a nested
    // branch, open its parent first, as the scroll benchmark does with b1 and then the big branch.
    void setOpen(const QString& id, bool open) {
        if (isOpen(id) != open && rowOf(id) >= 0) {
            page->toggleBranchAtRow(rowOf(id));
            repaintNow(window.get());
            settle();
        }
    }
};

DirectoryPage& directoryPage() {
    if (!g_fixtures->page) {
        g_fixtures->page = std::make_unique<DirectoryPage>();
    }
    return *g_fixtures->page;
}

// The baseline: the same tree in a QStandardItemModel, in a QTreeView of the same size.
struct DirectoryTree {
    QStandardItemModel model;
    QTreeView* view = nullptr;  // the window's
    std::unique_ptr<QWidget> window;
    // Time to turn the nodes into items, reported as model_build and kept apart from the open
    // times.
    double buildMs = 0;

    // Needs the shared directory; the argument to appendItems() builds it if no one has asked for
    // it yet.
    DirectoryTree() {
        QElapsedTimer timer;
        timer.start();
        appendItems(model.invisibleRootItem(), directory().roots);
        buildMs = msSince(timer);
        view = new QTreeView();
        view->setHeaderHidden(true);
        // Lets the view take one row's height for all rows instead of measuring each of the
        // 20,000, so the baseline runs with Qt's quick path.
        view->setUniformRowHeights(true);
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setModel(&model);
        window = makeWindow(view);
    }

    QModelIndex firstRoot() const { return model.index(0, 0); }
    // Rows count from 0 and the first top-level branch lists its 8 people first, so row 8 is its
    // first sub-branch, the big one.
    QModelIndex bigBranch() const { return model.index(kFirstRootPeople, 0, firstRoot()); }
};

DirectoryTree& directoryTree() {
    if (!g_fixtures->tree) {
        g_fixtures->tree = std::make_unique<DirectoryTree>();
    }
    return *g_fixtures->tree;
}

// The windows go before the tree they show.
Fixtures::~Fixtures() {
    // Both hold nodes or items made from the directory, so they are dropped before the member
    // destructors release it.
    page.reset();
    tree.reset();
}

// Toggles the big branch open and closed on the shared page. The first open is reported apart from
// the percentiles, since later ones may profit from work the first has done.
void BM_DirectoryOpenBigBranch_Quillbox(benchmark::State& state) {
    DirectoryPage& shown = directoryPage();
    shown.setOpen(kBigBranchId, false);
    // The big branch has a row only while its parent is open, and toggling needs that row.
    shown.setOpen(QStringLiteral("b1"), true);
    // Compared with the count after the run, this shows whether opening 20,000 rows makes the
    // table keep more row views.
    const int viewsBefore = shown.table()->rowViewCount();
    std::vector<double> opens;
    std::vector<double> closes;
    int inserted = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        for (int i = 0; i < kToggles; ++i) {
            // Valid for the close as well: the rows that opening adds come below the branch's own
            // row, so its index stays the same.
            const int row = shown.rowOf(kBigBranchId);
            const int before = shown.table()->numberOfRows();
            timer.start();
            shown.page->toggleBranchAtRow(row);
            repaintNow(shown.window.get());
            opens.push_back(msSince(timer));
            // Read after the timer, from the difference in row counts, as a check that the open
            // really added the people.
            inserted = shown.table()->numberOfRows() - before;
            settle();
            timer.start();
            shown.page->toggleBranchAtRow(row);
            repaintNow(shown.window.get());
            closes.push_back(msSince(timer));
            settle();
            // An open that slow is not worth repeating: it says enough once.
            if (opens.back() > kRepeatLimitMs) {
                // Leaves only after the close, so the branch ends closed and both sample lists
                // have the same length.
                break;
            }
        }
        // Manual time is given in seconds while the samples are milliseconds.
        state.SetIterationTime(opens.front() / 1000);
    }
    const double first = opens.front();
    const Stats open = QBBenchStats::percentiles(opens);
    const Stats close = QBBenchStats::percentiles(closes);
    report(state, "open_first", first);
    report(state, "open_p50", open.p50);
    report(state, "open_max", open.max);
    report(state, "close_p50", close.p50);
    report(state, "close_max", close.max);
    state.counters["rows_in"] = inserted;
    state.counters["opens"] = static_cast<double>(opens.size());
    state.counters["people"] = directory().people;
    state.counters["branches"] = directory().branches;
    state.counters["row_views_before"] = viewsBefore;
    state.counters["row_views_after"] = shown.table()->rowViewCount();
    // The text is the key of the table row. The QTreeView benchmark fills the baseline of the same
    // row, so a change of wording has to be made in both.
    line("open 20k branch, first").ours = first;
    line("open 20k branch, first").aim = kOpenAimMs;
    line("open 20k branch, p50").ours = open.p50;
    line("open 20k branch, max").ours = open.max;
    line("open 20k branch, max").aim = kOpenAimMs;
    line("close 20k branch, p50").ours = close.p50;
    line("close 20k branch, max").ours = close.max;
}

void BM_DirectoryOpenBigBranch_QTreeView(benchmark::State& state) {
    DirectoryTree& shown = directoryTree();
    QTreeView* tree = shown.view;
    // Puts the tree in the state the page's benchmark starts from: first root open, big branch
    // closed.
    tree->collapse(shown.bigBranch());
    tree->expand(shown.firstRoot());
    repaintNow(shown.window.get());
    settle();
    std::vector<double> opens;
    std::vector<double> closes;
    for (auto _ : state) {
        QElapsedTimer timer;
        for (int i = 0; i < kToggles; ++i) {
            timer.start();
            tree->expand(shown.bigBranch());
            repaintNow(shown.window.get());
            opens.push_back(msSince(timer));
            settle();
            timer.start();
            tree->collapse(shown.bigBranch());
            repaintNow(shown.window.get());
            closes.push_back(msSince(timer));
            settle();
        }
        state.SetIterationTime(opens.front() / 1000);
    }
    const double first = opens.front();
    const Stats open = QBBenchStats::percentiles(opens);
    const Stats close = QBBenchStats::percentiles(closes);
    report(state, "open_first", first);
    report(state, "open_p50", open.p50);
    report(state, "open_max", open.max);
    report(state, "close_p50", close.p50);
    report(state, "close_max", close.max);
    // Reported so the baseline's one-time cost can be seen beside its open times, which do not
    // include it.
    report(state, "model_build", shown.buildMs);
    line("open 20k branch, first").baseline = first;
    line("open 20k branch, p50").baseline = open.p50;
    line("open 20k branch, max").baseline = open.max;
    line("close 20k branch, p50").baseline = close.p50;
    line("close 20k branch, max").baseline = close.max;
}

void BM_DirectoryScroll_Quillbox(benchmark::State& state) {
    DirectoryPage& shown = directoryPage();
    shown.setOpen(QStringLiteral("b1"), true);
    // The order matters: the big branch gets its row from the line before. Both calls do nothing
    // if an earlier benchmark left the branches open.
    shown.setOpen(kBigBranchId, true);
    QBBaseTableView* table = shown.table();
    scrollSteps(state, table, kScrollSteps, kSmallStep, "scroll open tree", false, kScrollP99AimMs);
    const int viewportHeight = table->viewport()->height();
    // Person rows that can be seen at once, a part of one at each edge included.
    const int personRow = QBContactListEnterpriseAddressViewController::kPersonRowHeight;
    // Rounds the height up to whole rows and adds one for a row cut at both edges. With made-up
    // sizes of 610 px and 50 px rows: (610 + 49) / 50 = 13, plus 1 is 14, reached when 5 px of the
    // first and 5 px of the last row show around twelve full ones.
    const int fit = (viewportHeight + personRow - 1) / personRow + 1;
    const auto [first, last] = table->rowsInViewport();
    state.counters["row_views"] = table->rowViewCount();
    // Both ends of the range are inclusive, hence the added one.
    state.counters["rows_bound"] = last - first + 1;
    state.counters["rows_fit"] = fit;
    state.counters["rows"] = table->numberOfRows();
    line("row views kept (count)").ours = table->rowViewCount();
    line("rows that fit the viewport (count)").ours = fit;
}

void BM_DirectoryScroll_QTreeView(benchmark::State& state) {
    DirectoryTree& shown = directoryTree();
    QTreeView* tree = shown.view;
    // Opens both levels itself, so the benchmark gives the same tree whether or not the open
    // benchmark ran before it.
    tree->expand(shown.firstRoot());
    tree->expand(shown.bigBranch());
    repaintNow(shown.window.get());
    settle();
    scrollSteps(state, tree, kScrollSteps, kSmallStep, "scroll open tree", true);
}

// ---- The personal address book -----------------------------------------------------------------

// Names over every section: Chinese and Latin names give the letters, and one contact in forty
// has a name that starts with a digit or a sign ("#").
QList<Contact> makePersonalContacts() {
    QList<Contact> contacts;
    contacts.reserve(kPersonalContacts);
    for (int i = 0; i < kPersonalContacts; ++i) {
        // Steps through the generated names by 7, so names differ from those of the first
        // directory people while the mix of Chinese and Latin names stays the same.
        QString name = personName(i * 7 + 1);
        // Replaces 250 of the 10,000 names. They take turns: i = 40 becomes "@support desk 40" and
        // i = 80 becomes "80号 前台".
        if (i % 40 == 0) {
            name = i % 80 == 0 ? QStringLiteral("%1号 前台").arg(i % 97)
                               : QStringLiteral("@support desk %1").arg(i);
        }
        // The five-digit number makes each address unique and lets address order equal number
        // order within a section.
        contacts.append(QBContactModel::contactWithEmail(
            QStringLiteral("friend%1@mail.example.org").arg(i, 5, 10, QLatin1Char('0')), name));
    }
    return contacts;
}

const QList<Contact>& personalContacts() {
    if (!g_fixtures->personal) {
        g_fixtures->personal = std::make_unique<QList<Contact>>(makePersonalContacts());
    }
    return *g_fixtures->personal;
}

// An account is all the personal page is given here; the directory manager and the callbacks keep
// their defaults.
QBContactListEnvironment personalEnvironment() {
    QBContactListEnvironment environment;
    auto account = std::make_shared<QBAccount>();
    account->setEmail(kAccount);
    environment.search.account = account;
    return environment;
}

// Measures only the grouping of contacts into sections, without page, window or painting, to show
// its share of the full show time.
void BM_PersonalSections(benchmark::State& state) {
    const QList<Contact>& contacts = personalContacts();
    std::vector<double> ms;
    int sections = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        for (int i = 0; i < kShows; ++i) {
            timer.start();
            const auto model =
                QBContactListPersonAddressViewController::sectionsForContacts(contacts);
            // The time is taken while the model is still alive, so freeing it at the end of the
            // pass is not counted.
            ms.push_back(msSince(timer));
            sections = model.sectionCount();
            // Keeps the compiler from treating the result as unused and dropping the work being
            // timed.
            benchmark::DoNotOptimize(sections);
        }
        state.SetIterationTime(QBBenchStats::percentiles(ms).p50 / 1000);
    }
    const Stats stats = QBBenchStats::percentiles(ms);
    report(state, "sections_p50", stats.p50);
    report(state, "sections_max", stats.max);
    state.counters["sections"] = sections;
    line("10k contacts into sections, p50").ours = stats.p50;
}

void BM_PersonalShow_Quillbox(benchmark::State& state) {
    const QList<Contact>& contacts = personalContacts();
    // Declared before its window, so the window is destroyed first.
    QBContactListPersonAddressViewController page(personalEnvironment());
    auto window = makeWindow(page.view());
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer timer;
        for (int i = 0; i < kShows; ++i) {
            // The first pass fills an empty page and later ones replace the same contacts, which
            // is why the first is also reported alone.
            timer.start();
            page.setDatas(contacts);
            repaintNow(window.get());
            ms.push_back(msSince(timer));
            settle();
        }
        state.SetIterationTime(ms.front() / 1000);
    }
    const Stats stats = QBBenchStats::percentiles(ms);
    report(state, "show_first", ms.front());
    report(state, "show_p50", stats.p50);
    report(state, "show_max", stats.max);
    state.counters["rows"] = page.tableView()->numberOfRows();
    line("show 10k contacts, first").ours = ms.front();
    line("show 10k contacts, first").aim = kShowAimMs;
    line("show 10k contacts, p50").ours = stats.p50;
    line("show 10k contacts, p50").aim = kShowAimMs;
}

void BM_PersonalShow_QListView(benchmark::State& state) {
    const QList<Contact>& contacts = personalContacts();
    // Passed to the window just below; the models made in the loop are in turn children of this
    // list.
    auto* list = new QListView();
    list->setUniformItemSizes(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    auto window = makeWindow(list);
    std::vector<double> ms;
    int rows = 0;
    QFont headerFont = list->font();
    headerFont.setBold(true);
    for (auto _ : state) {
        QElapsedTimer timer;
        for (int i = 0; i < kShows; ++i) {
            // Null on the first pass, as the list has no model yet.
            QAbstractItemModel* old = list->model();
            timer.start();
            // The same sections: by pinyin initial ("#" first), people by address.
            QMap<QString, QList<std::pair<QString, Contact>>> byKey;
            for (const Contact& contact : contacts) {
                // A contact without a usable initial goes under "#". QMap walks its keys in order
                // and "#" sorts before the letters, so that section comes first.
                QString key = contact->pinyinFirstChar();
                if (key.trimmed().isEmpty()) {
                    key = QStringLiteral("#");
                }
                byKey[key].append({contact->account(), contact});
            }
            auto* model = new QStandardItemModel(list);
            QList<QStandardItem*> items;
            items.reserve(contacts.size() + byKey.size());
            for (auto it = byKey.begin(); it != byKey.end(); ++it) {
                // Compares addresses only; contacts with equal addresses would keep their given
                // order.
                std::stable_sort(it->begin(), it->end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                auto* header = new QStandardItem(it.key());
                // Enabled but not selectable, so a section header cannot be picked like a person.
                header->setFlags(Qt::ItemIsEnabled);
                header->setFont(headerFont);
                items.append(header);
                for (const auto& person : *it) {
                    items.append(new QStandardItem(person.second->displayName()));
                }
            }
            model->invisibleRootItem()->appendRows(items);
            list->setModel(model);
            repaintNow(window.get());
            ms.push_back(msSince(timer));
            // People plus one header per section.
            rows = model->rowCount();
            // setModel does not delete the model it replaces. It is freed here, once the view has
            // let go of it and the time is taken, so the model's teardown is not measured.
            delete old;
            settle();
        }
        state.SetIterationTime(ms.front() / 1000);
    }
    const Stats stats = QBBenchStats::percentiles(ms);
    report(state, "show_first", ms.front());
    report(state, "show_p50", stats.p50);
    report(state, "show_max", stats.max);
    state.counters["rows"] = rows;
    line("show 10k contacts, first").baseline = ms.front();
    line("show 10k contacts, p50").baseline = stats.p50;
}

// Times replacing the whole picked set on a page in picker mode, once for the call alone and once
// until painted.
void BM_PersonalPickerTicks_Quillbox(benchmark::State& state) {
    const QList<Contact>& contacts = personalContacts();
    QBContactListPersonAddressViewController page(personalEnvironment());
    page.setIsEdit(true);
    auto window = makeWindow(page.view());
    page.setDatas(contacts);
    repaintNow(window.get());
    settle();
    // Every other contact, then the others: each change turns every tick on screen.
    QBContactBaseListViewController::SelectedContacts picks[2];
    // Even positions go to set 0 and odd ones to set 1. With 10,000 contacts both reach 5,000 at
    // the last one. Keys are lower-cased addresses, and the sets are built before timing starts.
    for (int i = 0; i < contacts.size() && picks[1].size() < kPicked; ++i) {
        picks[i % 2].insert(contacts[i]->account().toLower(), contacts[i]);
    }
    std::vector<double> call;
    std::vector<double> painted;
    for (auto _ : state) {
        QElapsedTimer timer;
        for (int i = 0; i < kTicks; ++i) {
            timer.start();
            page.setSelectedAccountDict(picks[i % 2]);
            call.push_back(msSince(timer));
            flushPaint(window.get());
            // The timer is not restarted after the call, so this figure includes the call and is
            // never below it.
            painted.push_back(msSince(timer));
            settle();
        }
        // The manual time is the median of the call alone; the painted figures appear only in the
        // counters and the table.
        state.SetIterationTime(QBBenchStats::percentiles(call).p50 / 1000);
    }
    const Stats calls = QBBenchStats::percentiles(call);
    const Stats paints = QBBenchStats::percentiles(painted);
    report(state, "set_p50", calls.p50);
    report(state, "set_max", calls.max);
    report(state, "painted_p50", paints.p50);
    report(state, "painted_max", paints.max);
    state.counters["picked"] = static_cast<double>(picks[0].size());
    line("5k picks set, call p50").ours = calls.p50;
    line("5k picks set, call max").ours = calls.max;
    line("5k picks set, call max").aim = kTickAimMs;
    line("5k picks set, to painted p50").ours = paints.p50;
    line("5k picks set, to painted max").ours = paints.max;
}

// ---- The create-chat window --------------------------------------------------------------------

// The contacts tab's tree manager with the tree it built: what a picker shows without a rebuild.
struct WarmTree {
    // Must outlive the manager, whose callback hands out a pointer to it. The callback captures
    // this, so a WarmTree is not to be copied or moved.
    QBContactCacheManager caches;
    QBEnterpriseAddressManager manager{[this](const QBAccount&) {
        QBContactContext context;
        context.caches = &caches;
        return context;
    }};
    std::shared_ptr<QBAccount> account = std::make_shared<QBAccount>();

    // The tree goes to the manager rather than to a page, so a page made from environment() finds
    // it there without being given any nodes.
    WarmTree() {
        account->setEmail(kAccount);
        manager.setAccount(account);
        manager.setDatas(directory().roots);
    }

    // Each call makes a new environment, but all share this account and point to this manager
    // without owning it. The WarmTree has to outlive every window or page made from one.
    QBContactListEnvironment environment() {
        QBContactListEnvironment environment;
        environment.search.account = account;
        environment.addressManager = &manager;
        environment.synchronizeDirectory = [](QBContactListEnvironment::Done,
                                              QBContactListEnvironment::Failure) {};
        environment.fetchContactInfo = [](const QString&, QBContactListEnvironment::Done,
                                          QBContactListEnvironment::Failure) {};
        return environment;
    }
};

// Each pass makes a new window, times it until painted, then times the refused tick of the big
// branch and tears the window down. All passes share one warm tree.
void BM_CreateChatOpen_Quillbox(benchmark::State& state) {
    WarmTree warm;
    QBCreateChatEnvironment environment;
    environment.contacts = warm.environment();
    // Answers yes without looking at the network, so the result does not depend on the machine.
    environment.networkReachable = [] { return true; };
    std::vector<double> opens;
    std::vector<double> refusals;
    for (auto _ : state) {
        for (int i = 0; i < kCreateChatOpens; ++i) {
            QElapsedTimer timer;
            timer.start();
            auto window = std::make_unique<QBCreateChatWindow>(environment);
            window->setupWithRequest(QBCreateChatRequest{});
            window->resize(600, 500);
            window->show();
            repaintNow(window.get());
            opens.push_back(msSince(timer));
            // Lets the window finish what opening it started before the tick is timed.
            settle();
            // The big branch's tick: refused by the limit before anyone is gathered.
            QBContactListEnterpriseAddressViewController* picker =
                window->contentViewController()
                    ->contactListContainer()
                    ->enterpriseAddressViewController();
            // The picker wants the node itself, so it is looked up by id among the children of the
            // first top-level branch, before the timer restarts.
            Node big;
            for (const Node& child : *directory().roots.first()->nodes()) {
                if (QBDirectoryOutline::branchId(child) == kBigBranchId) {
                    big = child;
                }
            }
            timer.start();
            picker->clickBranchMark(big);
            refusals.push_back(msSince(timer));
            // If the refusal put up a message, it is answered here so it does not stay open when
            // its window is destroyed. This happens after the time is taken.
            if (QMessageBox* sheet = QBSheet::sheetOn(window.get())) {
                QBSheet::answer(sheet, 0);
            }
            // Destroys the window within the pass, so the next one starts without it. The picker
            // pointer came from this window and must not be used after this.
            window.reset();
            settle();
        }
        state.SetIterationTime(QBBenchStats::percentiles(opens).p50 / 1000);
    }
    const Stats open = QBBenchStats::percentiles(opens);
    const Stats refuse = QBBenchStats::percentiles(refusals);
    report(state, "open_p50", open.p50);
    report(state, "open_max", open.max);
    report(state, "refuse_max", refuse.max);
    line("create-chat window, open to painted p50").ours = open.p50;
    line("create-chat window, open to painted max").ours = open.max;
    line("create-chat window, open to painted max").aim = kCreateChatOpenAimMs;
    line("20k branch ticked at the limit, refused max").ours = refuse.max;
    line("20k branch ticked at the limit, refused max").aim = kBranchRefusalAimMs;
}

// The baseline: the contacts tab's own directory page shown over the same warm tree.
void BM_CreateChatOpen_DirectoryPage(benchmark::State& state) {
    // Built once outside the loop, so the passes time the page and its window and not the building
    // of the tree.
    WarmTree warm;
    std::vector<double> opens;
    for (auto _ : state) {
        for (int i = 0; i < kCreateChatOpens; ++i) {
            QElapsedTimer timer;
            timer.start();
            // No setDatas() call follows: the page takes the tree from the manager in its
            // environment, as the create-chat picker does.
            auto page =
                std::make_unique<QBContactListEnterpriseAddressViewController>(warm.environment());
            auto window = makeWindow(page->view());
            opens.push_back(msSince(timer));
            // The window goes before the page whose view it shows, and both go with the time
            // already taken.
            window.reset();
            page.reset();
            settle();
        }
        state.SetIterationTime(QBBenchStats::percentiles(opens).p50 / 1000);
    }
    const Stats open = QBBenchStats::percentiles(opens);
    report(state, "open_p50", open.p50);
    line("create-chat window, open to painted p50").baseline = open.p50;
    line("create-chat window, open to painted max").baseline = open.max;
}

}  // namespace

// One iteration for each benchmark, because the repeats run inside the body, where samples can be
// kept for percentiles. Manual time makes the reported time the one given to SetIterationTime,
// leaving out setup and settling. Without it the library would report the whole loop.
BENCHMARK(BM_DirectoryOpenBigBranch_Quillbox)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_DirectoryOpenBigBranch_QTreeView)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_DirectoryScroll_Quillbox)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_DirectoryScroll_QTreeView)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_PersonalSections)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_PersonalShow_Quillbox)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_PersonalShow_QListView)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_PersonalPickerTicks_Quillbox)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_CreateChatOpen_Quillbox)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_CreateChatOpen_DirectoryPage)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// Locals are destroyed in reverse order, so the fixtures and their windows go before the
// application, which Qt widgets need in order to be destroyed properly.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Fixtures fixtures;
    g_fixtures = &fixtures;
    // Keeps messages below warning level out of the output and their cost out of the timings.
    QBLog::setLevel(spdlog::level::warn);
    // Letter avatars and avatar colours, as the application draws them.
    QBContactsSetup::installAvatarProvider();
    std::printf(
        "platform %s, window %dx%d; directory of %d people in %d branches (one of %d), "
        "%d personal contacts; counters in ms\n",
        qPrintable(QGuiApplication::platformName()), kWidth, kHeight, kPeople,
        kRoots * (1 + kSubBranchesPerRoot), kBigBranchPeople, kPersonalContacts);
    // stdout may be buffered when it goes to a file or pipe; flushing puts this line out before
    // the benchmarks start.
    std::fflush(stdout);
    return runBenchmarks(argc, argv);
}
