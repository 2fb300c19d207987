@echo off
rem Merges a board's file listings with quillmtx and tells how it went, by
rem its own ERRORLEVEL: 0 all merged and nothing to say, 1 quillmtx failed
rem or did not run, 2 quillmtx said why something is amiss (a listing
rem skipped, or a hint about the configuration). For a command prompt, or
rem for Task Scheduler (see README.txt).
rem
rem BOARD is the folder that holds quillmtx.cfg: change it to your board's,
rem for instance  set "BOARD=C:\BBS". As it comes, it is the examples
rem folder beside this file. QUILLMTX is the program, beside this file.
rem
rem Every path stays in quotes: a folder's name may hold a blank, an
rem ampersand, a parenthesis or a percent sign, which cmd would otherwise
rem read as its own. No bracketed block either, for the same reason, and
rem wine's cmd misreads a redirection of standard error inside one. These
rem remarks name no such sign, to be safe.
setlocal
set "BOARD=%~dp0examples"
set "QUILLMTX=%~dp0quillmtx.exe"
rem Why the logs could not be opened, where a task can still write it.
set "WHY=%TEMP%\quillmtx-merge.txt"

if not exist "%BOARD%\" goto nofolder
rem No "or else" after cd: wine's cmd fires it after a cd that worked.
cd /d "%BOARD%"
rem The messages go to merge.log in the board's folder, the intro screen
rem first; why a message was printed goes to standard error, kept in
rem merge.err, one line each, and added to merge.log after the messages.
rem Task Scheduler has no console to show standard error on.
rem
rem A log viewer that holds merge.log open without sharing its writing
rem keeps cmd from opening it: cmd says "Sharing violation." and runs
rem nothing, yet leaves ERRORLEVEL as it was, and wine's cmd fires "or
rem else" after commands that worked. So ERRORLEVEL is set first to 9009,
rem which quillmtx never ends with: still 9009 after the line, quillmtx did
rem not run. The logs are then opened once more with cmd's reason kept in
rem WHY, appended to, which keeps yesterday's.
cmd /c exit 9009
"%QUILLMTX%" > merge.log 2> merge.err
set "STATUS=%ERRORLEVEL%"
if not "%STATUS%"=="9009" goto ran
call :openlogs 2> "%WHY%"
goto nolog

:ran
type merge.err >> merge.log
if not "%STATUS%"=="0" goto failed
rem A listing that cannot be opened is skipped and leaves ERRORLEVEL 0,
rem and a hint changes nothing either; each says why on standard error,
rem so a merge.err that is not empty means a line to read. Its size, not
rem findstr, tells it: findstr cannot be relied on everywhere (wine's is
rem a stub). A merge.err that is not there has no size: no line either.
for %%f in ("merge.err") do if not "%%~zf"=="" if not "%%~zf"=="0" goto told
echo quillmtx merged the listings of "%BOARD%"
exit /b 0

:failed
echo quillmtx failed in "%BOARD%" (ERRORLEVEL %STATUS%): see merge.log there
type merge.err
exit /b 1

:told
echo quillmtx skipped a listing or gave a hint in "%BOARD%": see merge.log there
type merge.err
exit /b 2

:nolog
echo quillmtx did not run in "%BOARD%": merge.log or merge.err there could not be opened (another program, a log viewer say, holds it): see "%WHY%"
type "%WHY%"
exit /b 1

:nofolder
echo no folder "%BOARD%": change BOARD in "%~f0"
exit /b 1

rem Opens both logs for writing, as the run's redirections do, so that
rem cmd says why it cannot.
:openlogs
cmd /c exit 0 >> merge.log
cmd /c exit 0 2>> merge.err
exit /b 0
