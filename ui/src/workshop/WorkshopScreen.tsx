import { Check, Package, RotateCcw, Wrench } from "lucide-react";
import { useEffect, useEffectEvent, useId, useReducer, useState } from "react";
import type { RobotRecord } from "../foundation/records";
import { soundService } from "../foundation/sound";
import { galleryPlatforms, partCategories } from "./catalog";
import { ChassisDrawing } from "./ChassisDrawing";
import { categoryIcons } from "./icons";
import { ProductCard } from "./ProductCard";
import type {
  ChassisPlatform,
  InstalledConfiguration,
  PartCategory,
  WorkshopProduct,
} from "./types";
import { ChassisGallery, ExitDialog, PictureView } from "./WorkshopDialogs";
import {
  formatAtelierTime,
  formatEuro,
  initialWorkOrder,
  offeredProducts,
  quoteWorkOrder,
  upgradeCount,
  workOrderReducer,
} from "./workOrder";
import { twoDigits } from "../foundation/tormvaleTime";

export interface WorkshopScreenProps {
  onBack: () => void;
  tessirod: RobotRecord;
  configuration: InstalledConfiguration;
  platform: ChassisPlatform;
}

/**
 * The workshop proper: the robot's installed hardware, the catalogue of the
 * shown category and the work order. The order lives only while the screen
 * is shown; confirming it changes the screen's state and sends nothing.
 */
export function WorkshopScreen({ onBack, tessirod, configuration, platform }: WorkshopScreenProps) {
  const [order, dispatch] = useReducer(workOrderReducer, undefined, initialWorkOrder);
  const [exitOpen, setExitOpen] = useState(false);
  const [picture, setPicture] = useState<WorkshopProduct | null>(null);
  const [galleryIndex, setGalleryIndex] = useState<number | null>(null);

  const quote = quoteWorkOrder(order);
  const category = partCategories.find((c) => c.id === order.categoryId) ?? partCategories[0]!;
  const products = offeredProducts(category.id, platform, configuration);
  const installedHere = configuration.installedByCategory[category.id]?.productId;
  const chosenHere = order.selectedByCategory[category.id];
  const custom = configuration.customBuild || !platform.parkPlatform;
  const platformHintId = useId();
  const requested = order.orderStatus === "requested";

  const leave = () => {
    if (quote.unsaved) {
      setExitOpen(true);
      return;
    }
    soundService.playClick();
    onBack();
  };

  const chooseCategory = (target: PartCategory) => {
    if (!platform.supportedCategories.includes(target.id)) {
      soundService.playWarning();
      return;
    }
    soundService.playClick();
    dispatch({ type: "SELECT_CATEGORY", categoryId: target.id });
  };

  const chooseProduct = (product: WorkshopProduct) => {
    const installed = configuration.installedByCategory[product.categoryId]?.productId;
    if (product.id === installed || !products.includes(product)) {
      soundService.playWarning();
      return;
    }
    soundService.playUpgrade();
    dispatch({ type: "SELECT_PRODUCT", product });
  };

  const requestOrder = () => {
    if (!quote.draft || requested) {
      soundService.playWarning();
      return;
    }
    soundService.playUpgrade();
    dispatch({ type: "REQUEST_ORDER" });
  };

  const openGallery = () => {
    soundService.playClick();
    const index = galleryPlatforms.findIndex((candidate) => candidate.id === platform.id);
    setGalleryIndex(Math.max(0, index));
  };

  const stepGallery = (delta: number) => {
    soundService.playClick();
    setGalleryIndex((index) => {
      const count = galleryPlatforms.length;
      return index === null ? null : (index + delta + count) % count;
    });
  };

  const onKey = useEffectEvent((event: KeyboardEvent) => {
    if (galleryIndex !== null) {
      if (event.key === "Escape") {
        event.preventDefault();
        soundService.playClick();
        setGalleryIndex(null);
      } else if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
        event.preventDefault();
        stepGallery(event.key === "ArrowLeft" ? -1 : 1);
      }
      return;
    }
    if (event.key !== "Escape" || event.repeat || event.defaultPrevented) return;
    event.preventDefault();
    if (picture !== null) {
      soundService.playClick();
      setPicture(null);
    } else if (exitOpen) {
      setExitOpen(false);
    } else {
      leave();
    }
  });

  useEffect(() => {
    const listener = (event: KeyboardEvent) => onKey(event);
    window.addEventListener("keydown", listener);
    return () => window.removeEventListener("keydown", listener);
  }, []);

  const hoverSounds = {
    onMouseEnter: () => soundService.playHover(),
    onMouseLeave: () => soundService.playUnhover(),
  };

  return (
    <div className="upgrade-workshop">
      <div className="uw-shell">
        <header className="uw-header">
          <div className="uw-brand">
            <img className="uw-logo" src="/assets/logo.svg" alt="" width={34} height={34} />
            <div>
              <p className="uw-kicker">TORMVALE ROBOTICS ATELIER</p>
              <h1 className="uw-title">UPGRADE WORKSHOP</h1>
            </div>
          </div>
          <button type="button" className="uw-key uw-menu-key" onClick={leave} {...hoverSounds}>
            <span className="uw-key-cap">ESC</span> MENU
          </button>
        </header>

        <section className="uw-robot-rail" aria-label="Selected Tessirod">
          <div className="uw-robot-picture">
            {custom && configuration.imageUrl !== undefined ? (
              <img src={configuration.imageUrl} alt="" loading="lazy" />
            ) : (
              <ChassisDrawing platformId={platform.id} availability={tessirod.availability} />
            )}
          </div>
          <div className="uw-robot-identity">
            <p className="uw-robot-name">{tessirod.name}</p>
            <p className="uw-robot-id">{tessirod.id}</p>
          </div>
          {/* The hint is the page's own tooltip, not the engine's: the
              engine's stays where the pointer rests and would lie over the
              gallery that the click opens. It goes with the pointer. */}
          <button
            type="button"
            className="uw-platform-trigger"
            aria-describedby={platformHintId}
            onClick={openGallery}
            {...hoverSounds}
          >
            <span
              className="uw-platform-hint"
              id={platformHintId}
              role="tooltip"
              aria-hidden="true"
            >
              Click to view all 3 chassis models
            </span>
            <span className="uw-kicker">DETECTED CHASSIS // CLICK TO VIEW MODELS</span>
            <span className="uw-platform-name">{platform.name}</span>
            <span className="uw-platform-labels">
              {`${platform.payloadLabel} // ${platform.hardpointsLabel}`}
            </span>
          </button>
          <dl className="uw-installed-strip">
            {partCategories.map((c) => {
              const part = configuration.installedByCategory[c.id];
              return (
                <div key={c.id} className="uw-installed-item">
                  <dt>{c.label}</dt>
                  <dd>{part?.label ?? "EMPTY BAY"}</dd>
                </div>
              );
            })}
          </dl>
        </section>

        <main className="uw-main">
          <nav className="uw-category-rail" aria-label="Upgrade parts">
            <p className="uw-rail-title">PARTS</p>
            {partCategories.map((c) => {
              const Icon = categoryIcons[c.icon];
              const locked = !platform.supportedCategories.includes(c.id);
              const configured = order.selectedByCategory[c.id] !== undefined;
              const detected = configuration.installedByCategory[c.id] !== undefined;
              const classes = [
                "uw-category",
                c.id === category.id ? "is-active" : "",
                configured ? "is-configured" : "",
                detected ? "is-detected" : "",
                locked ? "is-locked" : "",
              ];
              return (
                <button
                  key={c.id}
                  type="button"
                  className={classes.filter(Boolean).join(" ")}
                  aria-current={c.id === category.id ? "true" : undefined}
                  aria-disabled={locked || undefined}
                  onClick={() => chooseCategory(c)}
                  {...hoverSounds}
                >
                  <Icon className="uw-category-icon" aria-hidden="true" />
                  <span className="uw-category-label">{c.label}</span>
                  <span className="uw-category-badge">
                    {configured ? (
                      <Check aria-label="selected" />
                    ) : (
                      twoDigits(locked ? 0 : upgradeCount(c.id, platform, configuration))
                    )}
                  </span>
                </button>
              );
            })}
          </nav>

          <section className="uw-catalogue" aria-labelledby="uw-catalogue-title">
            <div className="uw-catalogue-head">
              <div>
                <h2 id="uw-catalogue-title" className="uw-catalogue-title">
                  {category.label}
                </h2>
                <p className="uw-catalogue-text">{category.description}</p>
              </div>
              <div className="uw-catalogue-actions">
                <span className="uw-upgrade-count">
                  {`${twoDigits(upgradeCount(category.id, platform, configuration))} UPGRADES AVAILABLE`}
                </span>
                {chosenHere !== undefined && (
                  <button
                    type="button"
                    className="uw-key"
                    onClick={() => {
                      soundService.playClick();
                      dispatch({ type: "CLEAR_CATEGORY", categoryId: category.id });
                    }}
                  >
                    REMOVE SELECTION
                  </button>
                )}
              </div>
            </div>
            <div className="uw-grid" role="radiogroup" aria-label={`${category.label} options`}>
              {products.map((product) => (
                <ProductCard
                  key={product.id}
                  product={product}
                  category={category}
                  installed={product.id === installedHere}
                  chosen={product.id === chosenHere}
                  onChoose={() => chooseProduct(product)}
                  onOpenPicture={() => {
                    soundService.playClick();
                    setPicture(product);
                  }}
                />
              ))}
            </div>
          </section>

          <aside className="uw-order" aria-label="Workshop order">
            <div className="uw-order-head">
              <h2 className="uw-order-title">WORK ORDER</h2>
              <span className="uw-order-count">{twoDigits(quote.lines.length)}</span>
            </div>
            {quote.lines.length === 0 ? (
              <div className="uw-order-empty">
                <Package aria-hidden="true" />
                <p className="uw-order-empty-title">NO COMPONENTS SELECTED</p>
                <p className="uw-order-empty-text">
                  {`Select a compatible replacement for ${tessirod.id} to prepare the installed quote.`}
                </p>
              </div>
            ) : (
              <ul className="uw-order-lines">
                {quote.lines.map(({ category: lineCategory, product }) => (
                  <li key={lineCategory.id}>
                    <button
                      type="button"
                      className="uw-order-line"
                      onClick={() => {
                        soundService.playClick();
                        dispatch({ type: "SELECT_CATEGORY", categoryId: lineCategory.id });
                      }}
                    >
                      <span className="uw-order-line-replaces">
                        {`${lineCategory.label} // REPLACES ${configuration.installedByCategory[lineCategory.id]?.label ?? "EMPTY BAY"}`}
                      </span>
                      <span className="uw-order-line-name">{product.name}</span>
                      <span className="uw-order-line-price">{formatEuro(product.priceMinor)}</span>
                    </button>
                  </li>
                ))}
              </ul>
            )}
            <dl className="uw-order-sums">
              <div>
                <dt>UPGRADE COMPONENTS</dt>
                <dd>{formatEuro(quote.subtotalMinor)}</dd>
              </div>
              <div>
                <dt>ATELIER INSTALLATION</dt>
                <dd>INCLUDED</dd>
              </div>
              <div className="uw-order-total">
                <dt>{custom ? "PROVISIONAL TOTAL" : "INSTALLED TOTAL"}</dt>
                <dd>{formatEuro(quote.totalMinor)}</dd>
              </div>
              <div>
                <dt>ESTIMATED ATELIER TIME</dt>
                <dd>{quote.draft ? formatAtelierTime(quote.atelierMinutes) : "--H --M"}</dd>
              </div>
              <div>
                <dt>PARTS + LABOR WARRANTY</dt>
                <dd>
                  {quote.warrantyMonths === null ? "-- MONTHS" : `${quote.warrantyMonths} MONTHS`}
                </dd>
              </div>
            </dl>
            {custom && (
              <p className="uw-order-warning" role="note">
                Final price requires mount, voltage, payload, and enclosure inspection.
              </p>
            )}
            <button
              type="button"
              className={`uw-key uw-key-primary uw-order-key${requested ? " is-requested" : ""}`}
              aria-disabled={!quote.draft || requested || undefined}
              onClick={requestOrder}
            >
              {requested ? <Check aria-hidden="true" /> : <Wrench aria-hidden="true" />}
              {requested ? "REQUEST CREATED" : custom ? "REQUEST FIT REVIEW" : "CONFIRM WORK ORDER"}
            </button>
          </aside>
        </main>

        <footer className="uw-footer">
          <span>TORMVALE TECHNOPARK // ROBOTICS ATELIER</span>
          <span>PARTS · INSTALLATION · QA · WARRANTY</span>
          <button
            type="button"
            className="uw-reset"
            disabled={!quote.draft}
            onClick={() => {
              soundService.playClick();
              dispatch({ type: "CLEAR_BUILD" });
            }}
          >
            <RotateCcw aria-hidden="true" /> RESET WORK ORDER
          </button>
        </footer>
      </div>

      {exitOpen && (
        <ExitDialog
          onKeep={() => setExitOpen(false)}
          onDiscard={() => {
            soundService.playWarning();
            onBack();
          }}
        />
      )}
      {picture !== null && (
        <PictureView
          product={picture}
          category={partCategories.find((c) => c.id === picture.categoryId) ?? category}
          onClose={() => {
            soundService.playClick();
            setPicture(null);
          }}
        />
      )}
      {galleryIndex !== null && (
        <ChassisGallery
          index={galleryIndex}
          onShow={(index) => {
            soundService.playClick();
            setGalleryIndex(index);
          }}
          onStep={stepGallery}
          onClose={() => {
            soundService.playClick();
            setGalleryIndex(null);
          }}
        />
      )}
    </div>
  );
}
