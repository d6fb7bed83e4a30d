#!/bin/bash
# Builds the repository the git service's tests read, in DIR/work, with its remote in DIR/origin.git.
#
#   make-fixture-repository.sh DIR            on feature, tracking origin/feature, one commit ahead;
#                                             main checked out in between (the reflog lists feature, then
#                                             main); one stash "On main: my work" of one file; tags
#                                             release-9 (lightweight) and release-10 (annotated); one
#                                             staged, one working-tree and one untracked change
#   make-fixture-repository.sh DIR merging    on main in the middle of a merge with a conflict in base.txt
#
# The remote's push address carries a password, so the tests can see that it never reaches a record.
set -euo pipefail

dir=$1
mode=${2:-}

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
export GIT_AUTHOR_NAME=Fixture GIT_AUTHOR_EMAIL=fixture@example.invalid
export GIT_COMMITTER_NAME=Fixture GIT_COMMITTER_EMAIL=fixture@example.invalid
export GIT_AUTHOR_DATE='2024-01-02T03:04:05Z' GIT_COMMITTER_DATE='2024-01-02T03:04:05Z'

mkdir -p "$dir"
git init -q --bare -b main "$dir/origin.git"
git init -q -b main "$dir/work"
cd "$dir/work"
git config commit.gpgsign false
git config tag.gpgsign false

echo base > base.txt
git add base.txt
git commit -qm "Initial commit"
git tag release-9
git tag -a release-10 -m "Release ten"

git remote add origin "$dir/origin.git"
git remote set-url --push origin "https://fixture:s3cret-token@example.invalid/fixture.git"
git push -q "$dir/origin.git" main:main
git fetch -q origin

if [ "$mode" = merging ]; then
    git checkout -q -b other
    echo theirs > base.txt
    git commit -qam "Their change"
    git checkout -q main
    echo ours > base.txt
    git commit -qam "Our change"
    git merge -q other >/dev/null 2>&1 || true
    exit 0
fi

git checkout -q -b feature
echo feature > feature.txt
git add feature.txt
git commit -qm "Feature work"
git push -q "$dir/origin.git" feature:feature
git fetch -q origin
git branch -q --set-upstream-to=origin/feature
echo more > more.txt
git add more.txt
git commit -qm "Second feature commit"

git checkout -q main
echo changed >> base.txt
git stash push -q -m "my work"
git checkout -q feature

# Named so that the order of the names is not the order of the kinds.
echo staged > z-staged.txt
git add z-staged.txt
echo edited >> feature.txt
echo untracked > a-untracked.txt
